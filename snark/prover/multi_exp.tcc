#pragma once

#include <omp.h>

#include <algorithm>
#include <memory>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"
#include "snark/prover/affine_buckets.hpp"
#include "snark/prover/cpu_ranges.hpp"

namespace libff {

inline multi_exp_windows windows_with_width(uint32_t c)
{
    TCHECK_LE(c, 30u) << "multi_exp_c must be at most 30";
    TCHECK_GE(c, 1u) << "window width must be at least 1";
    // Signed digits of c bits cover 255 bits: the top window absorbs the
    // carry of the windows below it.
    return {c, (c + 254) / c};
}

inline multi_exp_windows windows_of(const libsnark::Config& config)
{
    return windows_with_width(config.multi_exp_c == 0 ? 16 : config.multi_exp_c);
}

inline multi_exp_windows windows_for(const libsnark::Config& config, size_t points, uint32_t threads)
{
    if (config.multi_exp_c != 0) {
        return windows_of(config);
    }
    // Cost of a window: one affine addition per point and about four per
    // bucket for the running sum (2^(c-1) buckets); windows run in rounds of
    // `threads`.
    threads = std::max(threads, 1u);
    uint32_t best = 16;
    double best_cost = 0;
    for (uint32_t c = 16; c >= 4; --c) {
        const uint32_t d = windows_with_width(c).d;
        const double rounds = static_cast<double>((d + threads - 1) / threads);
        const double cost = rounds * (static_cast<double>(points) + 4.0 * static_cast<double>(size_t(1) << (c - 1)));
        if (c == 16 || cost < best_cost) {
            best = c;
            best_cost = cost;
        }
    }
    return windows_with_width(best);
}

namespace detail {

// Bits [offset, offset + c) of a 256-bit integer, reading at most two limbs.
inline uint32_t window_digit(const bigint<4>& value, uint32_t offset, uint32_t c)
{
    const uint32_t limb = offset / 64;
    const uint32_t shift = offset % 64;
    const uint64_t mask = (uint64_t(1) << c) - 1;
    uint64_t bits = value.data[limb] >> shift;
    if (shift + c > 63 && offset < 192) {
        bits |= value.data[limb + 1] << (64 - shift);
    }
    return static_cast<uint32_t>(bits & mask);
}

// The constant with bit c - 1 set in every window but the top one. Adding it
// to a scalar s < 2^254 turns the plain c-bit windows w_k of the sum into
// signed digits: s = sum (w_k - 2^(c-1)) 2^(kc) over the lower windows plus
// w_top 2^(top c), each lower digit in [-2^(c-1), 2^(c-1)) and the top one in
// [0, 2^(c-1)]. The sum stays below 2^255.
inline bigint<4> signed_digit_offset(const multi_exp_windows& windows)
{
    bigint<4> offset;
    for (uint32_t k = 0; k + 1 < windows.d; ++k) {
        const uint32_t bit = k * windows.c + windows.c - 1;
        offset.data[bit / 64] |= uint64_t(1) << (bit % 64);
    }
    return offset;
}

inline void add_offset(bigint<4>& value, const bigint<4>& offset)
{
    unsigned __int128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        carry += static_cast<unsigned __int128>(value.data[i]) + offset.data[i];
        value.data[i] = static_cast<uint64_t>(carry);
        carry >>= 64;
    }
}

// Signed digit of window k of a recoded scalar: bucket index in the low bits,
// the sign in `negative`; 0 when the digit is zero.
inline uint32_t signed_digit(const bigint<4>& recoded, const multi_exp_windows& windows, uint32_t k, bool& negative)
{
    const uint32_t raw = window_digit(recoded, k * windows.c, windows.c);
    if (k + 1 == windows.d) {
        negative = false;
        return raw;
    }
    const uint32_t half = uint32_t(1) << (windows.c - 1);
    negative = raw < half;
    return negative ? half - raw : raw - half;
}

// k * P for a small positive k by double-and-add.
template<typename T>
T small_multiple(const T& point, uint32_t k)
{
    if (k == 1) {
        return point;
    }
    T result = point;
    for (int bit = 30 - __builtin_clz(k); bit >= 0; --bit) {
        result = result.dbl();
        if ((k >> bit) & 1) {
            result = result + point;
        }
    }
    return result;
}

}  // namespace detail

template<typename T, typename FieldT, bool with_density, int locality>
T multi_exp_inner_bellman_with_density(typename std::vector<T>::const_iterator begin,
                                       typename std::vector<T>::const_iterator end, const scalar_scratch& scratch,
                                       const density_flags& density, const multi_exp_windows& windows, uint32_t k,
                                       affine_buckets<T>& buckets)
{
    const size_t bucket_count = buckets.size();
    const size_t n = static_cast<size_t>(end - begin);
    auto digit_at = [&](size_t i, bool& negative) -> uint32_t {
        if (with_density && !density.test(i)) {
            return 0;
        }
        return detail::signed_digit(scratch[i], windows, k, negative);
    };
    // Buckets are hit at random; fetch the bucket of a point a few steps
    // ahead so its cache lines arrive while the current one is handled.
    constexpr size_t look_ahead = 8;
    for (size_t i = 0; i < n; ++i) {
        bool negative = false;
        if (i + look_ahead < n) {
            const uint32_t ahead = digit_at(i + look_ahead, negative);
            if (ahead != 0) {
                buckets.prefetch(ahead);
            }
        }
        const uint32_t digit = digit_at(i, negative);
        if (digit != 0) {
            buckets.add(digit, begin[i], negative);
        }
    }
    buckets.finish();

    // sum_j j * bucket[j] = sum over k of S_k, S_k the sum of the buckets at or
    // above k. S only changes at filled buckets, so between two filled buckets
    // j > j' it is added (j - j') times at once (one addition when dense).
    T running = T::zero();
    T result = T::zero();
    size_t j = bucket_count - 1;
    while (j >= 1 && buckets.empty(j)) {
        --j;
    }
    while (j >= 1) {
        running = running.mixed_add(buckets.bucket(j));
        size_t next = j - 1;
        while (next >= 1 && buckets.empty(next)) {
            --next;
        }
        result = result + detail::small_multiple(running, static_cast<uint32_t>(j - next));
        j = next;
    }
    buckets.reset();
    return result;
}

template<typename T, typename FieldT, bool with_density, multi_exp_method method>
T multi_exp_with_density(typename std::vector<T>::const_iterator begin, typename std::vector<T>::const_iterator end,
                         scalar_scratch& scratch, const density_flags& density, const libsnark::Config& config)
{
    const size_t n = static_cast<size_t>(end - begin);
    const size_t used = with_density ? density.count() : n;
    if (used == 0) {
        return T::zero();
    }
    const uint32_t threads = static_cast<uint32_t>(std::max(1, omp_get_max_threads()));
    const multi_exp_windows windows = windows_for(config, used, threads);
    const int d = static_cast<int>(windows.d);

    // Recode the used scalars in place for signed digits.
    const bigint<4> offset = detail::signed_digit_offset(windows);
    {
        const auto ranges = libsnark::get_cpu_ranges(0, static_cast<uint32_t>(n));
        const int count = static_cast<int>(ranges.size());
#pragma omp parallel for schedule(static)
        for (int r = 0; r < count; ++r) {
            for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
                if (!with_density || density.test(i)) {
                    detail::add_offset(scratch[i], offset);
                }
            }
        }
    }

    std::vector<T> partial(windows.d, T::zero());
    const uint32_t locality = config.multi_exp_prefetch_locality;
    const size_t bucket_count = (size_t(1) << (windows.c - 1)) + 1;
#pragma omp parallel
    {
        // Allocated by a thread when it takes its first window, reused after.
        std::unique_ptr<affine_buckets<T>> buckets;
#pragma omp for schedule(dynamic, 1)
        for (int k = 0; k < d; ++k) {
            if (!buckets) {
                buckets = std::make_unique<affine_buckets<T>>(bucket_count);
            }
            // The instances differ only in name; all compute the same window.
            switch (locality) {
            case 1:
                partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 1>(
                    begin, end, scratch, density, windows, k, *buckets);
                break;
            case 2:
                partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 2>(
                    begin, end, scratch, density, windows, k, *buckets);
                break;
            case 3:
                partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 3>(
                    begin, end, scratch, density, windows, k, *buckets);
                break;
            default:
                partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 0>(
                    begin, end, scratch, density, windows, k, *buckets);
                break;
            }
        }
    }
    T result = partial[d - 1];
    for (int k = d - 2; k >= 0; --k) {
        for (uint32_t i = 0; i < windows.c; ++i) {
            result = result.dbl();
        }
        result = result + partial[k];
    }
    return result;
}

template<typename T, typename FieldT, multi_exp_method method>
T multi_exp(typename std::vector<T>::const_iterator vec_start, typename std::vector<T>::const_iterator vec_end,
            typename std::vector<FieldT>::const_iterator scalar_start,
            typename std::vector<FieldT>::const_iterator scalar_end, scalar_scratch& scratch,
            const libsnark::Config& config)
{
    const size_t n = static_cast<size_t>(vec_end - vec_start);
    TVALIDATE_EQ(n, static_cast<size_t>(scalar_end - scalar_start)) << "multi_exp: points and scalars differ in length";
    if (scratch.size() < n) {
        scratch.resize(n);
    }
    enter_block("Convert to bigint");
    const auto ranges = libsnark::get_cpu_ranges(0, static_cast<uint32_t>(n));
    const int count = static_cast<int>(ranges.size());
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
        for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
            scratch[i] = scalar_start[i].as_bigint();
        }
    }
    leave_block("Convert to bigint");
    return multi_exp_with_density<T, FieldT, false, method>(vec_start, vec_end, scratch, density_flags(), config);
}

template<typename T, typename FieldT, multi_exp_method method>
T multi_exp_with_mixed_addition(typename std::vector<T>::const_iterator vec_start,
                                typename std::vector<T>::const_iterator vec_end,
                                typename std::vector<FieldT>::const_iterator scalar_start,
                                typename std::vector<FieldT>::const_iterator scalar_end, scalar_scratch& scratch,
                                const libsnark::Config& config)
{
    const size_t n = static_cast<size_t>(vec_end - vec_start);
    TVALIDATE_EQ(n, static_cast<size_t>(scalar_end - scalar_start))
        << "multi_exp_with_mixed_addition: points and scalars differ in length";
    enter_block("Process scalar vector");
    enter_block("allocate density memory");
    density_flags density(n);
    leave_block("allocate density memory");
    if (scratch.size() < n) {
        scratch.resize(n);
    }
    const FieldT zero = FieldT::zero();
    const FieldT one = FieldT::one();
    const auto ranges = libsnark::get_cpu_ranges(0, static_cast<uint32_t>(n));
    const int count = static_cast<int>(ranges.size());
    std::vector<T> partial(ranges.size(), T::zero());
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
        T acc = T::zero();
        for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
            const FieldT& s = scalar_start[i];
            if (s == zero) {
                continue;
            }
            if (s == one) {
                acc = acc.mixed_add(vec_start[i]);  // key points are affine
            } else {
                density.set(i);
                scratch[i] = s.as_bigint();
            }
        }
        partial[r] = acc;
    }
    T total = T::zero();
    for (const T& p : partial) {
        total = total + p;
    }
    leave_block("Process scalar vector");
    return total + multi_exp_with_density<T, FieldT, true, method>(vec_start, vec_end, scratch, density, config);
}

}  // namespace libff

namespace libsnark {

template<typename T, typename FieldT, libff::multi_exp_method method>
T kc_multi_exp_with_mixed_addition(const sparse_vector<T>& vec,
                                   typename std::vector<FieldT>::const_iterator scalar_start,
                                   typename std::vector<FieldT>::const_iterator scalar_end,
                                   libff::scalar_scratch& scratch, const Config& config)
{
    const size_t entries = vec.indices.size();
    TVALIDATE_EQ(entries, vec.values.size()) << "sparse list: index and value counts differ";
    if (entries == 0) {
        return T::zero();
    }
    const size_t scalar_count = static_cast<size_t>(scalar_end - scalar_start);
    libff::density_flags density(entries);
    if (scratch.size() < entries) {
        scratch.resize(entries);
    }

    // The first entry whose position is outside the scalars ends the sum.
    size_t limit = entries;
    {
        const auto ranges = get_cpu_ranges(0, static_cast<uint32_t>(entries));
        const int count = static_cast<int>(ranges.size());
        std::vector<size_t> first_outside(ranges.size(), entries);
#pragma omp parallel for schedule(static)
        for (int r = 0; r < count; ++r) {
            for (uint32_t p = ranges[r].first; p < ranges[r].second; ++p) {
                if (vec.indices[p] >= scalar_count) {
                    first_outside[r] = p;
                    break;
                }
            }
        }
        for (size_t found : first_outside) {
            if (found != entries) {
                limit = found;
                break;
            }
        }
    }

    const FieldT zero = FieldT::zero();
    const FieldT one = FieldT::one();
    const auto ranges = get_cpu_ranges(0, static_cast<uint32_t>(limit));
    const int count = static_cast<int>(ranges.size());
    std::vector<T> partial(ranges.size(), T::zero());
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
        T acc = T::zero();
        for (uint32_t p = ranges[r].first; p < ranges[r].second; ++p) {
            const FieldT& s = scalar_start[vec.indices[p]];
            if (s == zero) {
                continue;
            }
            if (s == one) {
                acc = acc.mixed_add(vec.values[p]);  // key points are affine
            } else {
                density.set(p);
                scratch[p] = s.as_bigint();
            }
        }
        partial[r] = acc;
    }
    T total = T::zero();
    for (const T& p : partial) {
        total = total + p;
    }
    return total + libff::multi_exp_with_density<T, FieldT, true, method>(vec.values.begin(), vec.values.end(), scratch,
                                                                         density, config);
}

}  // namespace libsnark
