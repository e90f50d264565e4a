#pragma once

#include <omp.h>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"
#include "snark/prover/affine_buckets.hpp"
#include "snark/prover/cpu_ranges.hpp"

namespace libff {

inline multi_exp_windows windows_of(const libsnark::Config& config)
{
    if (config.multi_exp_c == 0) {
        return {16, 16};
    }
    TCHECK_LE(config.multi_exp_c, 30u) << "multi_exp_c must be at most 30";
    return {config.multi_exp_c, (config.multi_exp_c + 253) / config.multi_exp_c};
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
                                       const density_flags& density, uint32_t c, uint32_t k)
{
    const size_t bucket_count = size_t(1) << c;
    affine_buckets<T> buckets(bucket_count);
    const uint32_t offset = k * c;
    const size_t n = static_cast<size_t>(end - begin);
    auto digit_at = [&](size_t i) -> uint32_t {
        if (with_density && !density.test(i)) {
            return 0;
        }
        return detail::window_digit(scratch[i], offset, c);
    };
    // Buckets are hit at random; fetch the bucket of a point a few steps
    // ahead so its cache lines arrive while the current one is handled.
    constexpr size_t look_ahead = 8;
    for (size_t i = 0; i < n; ++i) {
        if (i + look_ahead < n) {
            const uint32_t ahead = digit_at(i + look_ahead);
            if (ahead != 0) {
                buckets.prefetch(ahead);
            }
        }
        const uint32_t digit = digit_at(i);
        if (digit != 0) {
            buckets.add(digit, begin[i]);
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
    return result;
}

template<typename T, typename FieldT, bool with_density, multi_exp_method method>
T multi_exp_with_density(typename std::vector<T>::const_iterator begin, typename std::vector<T>::const_iterator end,
                         const scalar_scratch& scratch, const density_flags& density, const libsnark::Config& config)
{
    const multi_exp_windows windows = windows_of(config);
    const int d = static_cast<int>(windows.d);
    std::vector<T> partial(windows.d, T::zero());
    const uint32_t locality = config.multi_exp_prefetch_locality;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < d; ++k) {
        // The instances differ only in name; all compute the same window.
        switch (locality) {
        case 1:
            partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 1>(begin, end, scratch, density,
                                                                                         windows.c, k);
            break;
        case 2:
            partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 2>(begin, end, scratch, density,
                                                                                         windows.c, k);
            break;
        case 3:
            partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 3>(begin, end, scratch, density,
                                                                                         windows.c, k);
            break;
        default:
            partial[k] = multi_exp_inner_bellman_with_density<T, FieldT, with_density, 0>(begin, end, scratch, density,
                                                                                         windows.c, k);
            break;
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
                acc = acc + vec_start[i];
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
                acc = acc + vec.values[p];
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
