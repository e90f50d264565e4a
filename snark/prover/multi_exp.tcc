#pragma once

#include <omp.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libff/common/profiling.hpp"
#include "snark/prover/affine_buckets.hpp"
#include "snark/prover/cpu_ranges.hpp"
#include "snark/prover/window_jobs.hpp"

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

}  // namespace detail

inline void recode_for_signed_digits(bigint<4>* scalars, size_t count, const density_flags* used,
                                     const multi_exp_windows& windows)
{
    const bigint<4> offset = detail::signed_digit_offset(windows);
    const auto ranges = libsnark::get_cpu_ranges(0, static_cast<uint32_t>(count));
    const int pieces = static_cast<int>(ranges.size());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < pieces; ++r) {
        for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
            if (used == nullptr || used->test(i)) {
                detail::add_offset(scalars[i], offset);
            }
        }
    }
}

// Window k of a bucket sum: the digits of its points go to the buckets of the
// threads that take its chunks.
template<typename T>
class bucket_sum<T>::job : public window_job {
public:
    job(const bucket_sum_input<T>& input, const multi_exp_windows& windows, uint32_t k)
        : window_job(input.count, chunk_points(input.count), point_weight(), 4 * bucket_count(windows)),
          input_(input),
          windows_(windows),
          k_(k)
    {
    }

    T result = T::zero();

protected:
    void add_points(bucket_store& store, size_t thread, size_t begin, size_t end) override
    {
        affine_buckets<T>& buckets = store.get<affine_buckets<T>>(thread, bucket_count(windows_));
        // Buckets are hit at random: the bucket of a point a few steps ahead
        // is fetched while the current one is handled.
        constexpr size_t look_ahead = 8;
        uint32_t digits[look_ahead];
        bool negative[look_ahead];
        const size_t first = std::min(end, begin + look_ahead);
        for (size_t i = begin; i < first; ++i) {
            digits[i % look_ahead] = digit_at(i, negative[i % look_ahead]);
        }
        for (size_t i = begin; i < end; ++i) {
            const size_t slot = i % look_ahead;
            const uint32_t digit = digits[slot];
            const bool neg = negative[slot];
            if (i + look_ahead < end) {
                digits[slot] = digit_at(i + look_ahead, negative[slot]);
                if (digits[slot] != 0) {
                    buckets.prefetch(digits[slot]);
                }
            }
            if (digit != 0) {
                buckets.add(digit, input_.points[i], neg);
            }
        }
    }

    void close(bucket_store& store, size_t thread) override
    {
        const T part = store.get<affine_buckets<T>>(thread, bucket_count(windows_)).weighted_total();
        std::lock_guard<std::mutex> lock(mutex_);
        result = result + part;
    }

private:
    static size_t bucket_count(const multi_exp_windows& windows) { return (size_t(1) << (windows.c - 1)) + 1; }
    // Small enough for late threads to share a window, large enough that
    // taking one is rare.
    static size_t chunk_points(size_t count) { return std::min<size_t>(4096, std::max<size_t>(64, count / 32)); }
    // A G2 point costs about two and a half G1 points.
    static double point_weight() { return sizeof(decltype(T().pt.X)) > 32 ? 2.5 : 1.0; }

    uint32_t digit_at(size_t i, bool& negative) const
    {
        const size_t at = input_.index != nullptr ? static_cast<size_t>(input_.index[i]) : input_.offset + i;
        negative = false;
        if (input_.used != nullptr && !input_.used->test(at)) {
            return 0;
        }
        return detail::signed_digit(input_.scalars[at], windows_, k_, negative);
    }

    bucket_sum_input<T> input_;
    multi_exp_windows windows_;
    uint32_t k_;
    std::mutex mutex_;
};

template<typename T>
bucket_sum<T>::bucket_sum(const bucket_sum_input<T>& input, const multi_exp_windows& windows) : windows_(windows)
{
    if (input.count == 0) {
        return;
    }
    for (uint32_t k = 0; k < windows.d; ++k) {
        jobs_.push_back(std::make_unique<job>(input, windows, k));
    }
}

template<typename T>
bucket_sum<T>::~bucket_sum() = default;

template<typename T>
void bucket_sum<T>::add_jobs(std::vector<window_job*>& jobs) const
{
    for (const auto& j : jobs_) {
        jobs.push_back(j.get());
    }
}

template<typename T>
T bucket_sum<T>::result() const
{
    if (jobs_.empty()) {
        return T::zero();
    }
    T result = jobs_.back()->result;
    for (size_t k = jobs_.size() - 1; k-- > 0;) {
        for (uint32_t i = 0; i < windows_.c; ++i) {
            result = result.dbl();
        }
        result = result + jobs_[k]->result;
    }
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
    recode_for_signed_digits(scratch.data(), n, with_density ? &density : nullptr, windows);

    bucket_sum_input<T> input;
    input.points = &*begin;
    input.count = n;
    input.scalars = scratch.data();
    input.used = with_density ? &density : nullptr;
    const bucket_sum<T> sum(input, windows);
    std::vector<window_job*> jobs;
    sum.add_jobs(jobs);
    run_window_jobs(jobs);
    return sum.result();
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
    // Arithmetic in place: nothing in the loop allocates or throws.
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
    // Arithmetic in place: nothing in the loop allocates or throws.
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
        // Arithmetic in place: nothing in the loop allocates or throws.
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
    // Arithmetic in place: nothing in the loop allocates or throws.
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
