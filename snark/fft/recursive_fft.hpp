#pragma once
// Mixed-radix (4 and 2) decimation-in-time transform over a stage plan, with
// nested OpenMP teams sized by an explicit thread budget.
//
// Sub-transform i of a stage reads the elements congruent to i modulo the
// radix and writes block i of the output; the butterflies then combine the
// blocks in place into the stage's results in natural order.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <omp.h>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/region_failure.hpp"
#include "snark/prover/cpu_ranges.hpp"

namespace libfqfft {

template<typename FieldT>
using twiddle_tables = std::vector<std::vector<FieldT>>;

// x[o+j], x[o+w+j] <- x[o+j] +- table[j] * x[o+w+j]
template<typename FieldT>
inline void butterfly_2_at(std::vector<FieldT>& x, const std::vector<FieldT>& table, uint32_t w, uint32_t o,
                           uint32_t j, bool skip_unit)
{
    FieldT t = x[o + w + j];
    if (!skip_unit) {
        t = table[j] * t;
    }
    x[o + w + j] = x[o + j] - t;
    x[o + j] = x[o + j] + t;
}

// The four outputs of a 4-point transform of the twiddled blocks; J is the
// inverse of the stage's fourth root of unity.
template<typename FieldT>
inline void butterfly_4_at(std::vector<FieldT>& x, const std::vector<FieldT>& table, const FieldT& J, uint32_t w,
                           uint32_t o, uint32_t j, bool skip_unit)
{
    const FieldT b0 = x[o + j];
    FieldT b1 = x[o + w + j];
    FieldT b2 = x[o + 2 * w + j];
    FieldT b3 = x[o + 3 * w + j];
    if (!skip_unit) {
        b1 = table[3 * j] * b1;
        b2 = table[3 * j + 1] * b2;
        b3 = table[3 * j + 2] * b3;
    }
    const FieldT even_sum = b0 + b2;
    const FieldT even_diff = b0 - b2;
    const FieldT odd_sum = b1 + b3;
    const FieldT odd_diff = J * (b1 - b3);
    x[o + j] = even_sum + odd_sum;
    x[o + w + j] = even_diff - odd_diff;
    x[o + 2 * w + j] = even_sum - odd_sum;
    x[o + 3 * w + j] = even_diff + odd_diff;
}

template<typename FieldT>
void butterfly_2(std::vector<FieldT>& out, const std::vector<FieldT>& table, uint32_t w, uint32_t offset)
{
    for (uint32_t j = 0; j < w; ++j) {
        butterfly_2_at(out, table, w, offset, j, j == 0);
    }
}

template<typename FieldT>
void butterfly_4(std::vector<FieldT>& out, const std::vector<FieldT>& table, uint32_t w, uint32_t offset)
{
    const FieldT& J = table[3 * w];
    for (uint32_t j = 0; j < w; ++j) {
        butterfly_4_at(out, table, J, w, offset, j, j == 0);
    }
}

template<typename FieldT>
void butterfly_2_parallel(std::vector<FieldT>& out, const std::vector<FieldT>& table, uint32_t w, uint32_t offset,
                          uint32_t threads)
{
    const auto ranges = libsnark::get_cpu_ranges(0, w, threads);
    const int count = static_cast<int>(ranges.size());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int r = 0; r < count; ++r) {
        for (uint32_t j = ranges[r].first; j < ranges[r].second; ++j) {
            butterfly_2_at(out, table, w, offset, j, false);
        }
    }
}

template<typename FieldT>
void butterfly_4_parallel(std::vector<FieldT>& out, const std::vector<FieldT>& table, uint32_t w, uint32_t offset,
                          uint32_t threads)
{
    const FieldT J = table[3 * w];
    const auto ranges = libsnark::get_cpu_ranges(0, w, threads);
    const int count = static_cast<int>(ranges.size());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
        for (uint32_t j = ranges[r].first; j < ranges[r].second; ++j) {
            butterfly_4_at(out, table, J, w, offset, j, false);
        }
    }
}

// One stage of the recursion: the transform of length radix * remaining of the
// elements in[in_offset + k * stride], written to out[out_offset ..).
template<typename FieldT, bool smt>
void _recursive_FFT_inner(const std::vector<FieldT>& in, std::vector<FieldT>& out, const twiddle_tables<FieldT>& tables,
                          const std::vector<fft_stage>& stages, uint32_t in_offset, uint32_t out_offset,
                          uint32_t stride, uint32_t stage, uint32_t threads)
{
    const uint32_t v = stages[stage].radix;
    const uint32_t w = stages[stage].remaining;
    if (w == 1) {
        for (uint32_t k = 0; k < v; ++k) {
            out[out_offset + k] = in[in_offset + k * stride];
        }
    } else if (threads <= 1) {
        for (uint32_t i = 0; i < v; ++i) {
            _recursive_FFT_inner<FieldT, smt>(in, out, tables, stages, in_offset + i * stride, out_offset + i * w,
                                              stride * v, stage + 1, threads);
        }
    } else {
        const int team = static_cast<int>(std::min(threads, v));
        // The stages below cut their ranges (memory) and start teams of their own.
        tarvik::utils::RegionFailure failure;
#pragma omp parallel for num_threads(team) schedule(static)
        for (int i = 0; i < static_cast<int>(v); ++i) {
            failure.run([&] {
                const uint32_t share = v > threads ? 1 : (threads + static_cast<uint32_t>(i)) / v;
                if (smt) {
                    omp_set_num_threads(static_cast<int>(2 * share));
                }
                _recursive_FFT_inner<FieldT, smt>(in, out, tables, stages, in_offset + i * stride,
                                                  out_offset + i * w, stride * v, stage + 1, share);
            });
        }
        failure.rethrow();
    }

    const std::vector<FieldT>& table = tables[stage];
    if (threads <= 1 || w == 1) {
        if (v == 2) {
            butterfly_2(out, table, w, out_offset);
        } else {
            butterfly_4(out, table, w, out_offset);
        }
    } else {
        if (v == 2) {
            butterfly_2_parallel(out, table, w, out_offset, threads);
        } else {
            butterfly_4_parallel(out, table, w, out_offset, threads);
        }
    }
}

// The unscaled transform (omega, or omega^-1 when inverse) of the first m
// elements of in; the result replaces in by exchanging it with the scratch.
template<typename FieldT>
void _recursive_FFT(fft_data<FieldT>& data, std::vector<FieldT>& in, bool inverse)
{
    TCHECK_EQ(in.size(), data.scratch.size()) << "in.size() == data.scratch.size()";
    uint32_t threads = static_cast<uint32_t>(std::max(1, omp_get_max_threads()));
    if (data.smt) {
        threads /= 2;
    }
    const twiddle_tables<FieldT>& tables = inverse ? data.inverse_twiddles : data.twiddles;
    if (data.smt) {
        _recursive_FFT_inner<FieldT, true>(in, data.scratch, tables, data.stages, 0, 0, 1, 0, threads);
    } else {
        _recursive_FFT_inner<FieldT, false>(in, data.scratch, tables, data.stages, 0, 0, 1, 0, threads);
    }
    in.swap(data.scratch);
}

// a[i] *= c * g^i for 0 <= i < m; element m is untouched.
template<typename FieldT>
void _multiply_by_coset_and_constant(uint64_t m, std::vector<FieldT>& a, const FieldT& g, const FieldT& c)
{
    a[0] = a[0] * c;
    const auto ranges = libsnark::get_cpu_ranges(1, static_cast<uint32_t>(m), 0);
    const int count = static_cast<int>(ranges.size());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
        FieldT x = c * (g ^ static_cast<unsigned long>(ranges[r].first));
        for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
            a[i] = a[i] * x;
            x = x * g;
        }
    }
}

}  // namespace libfqfft
