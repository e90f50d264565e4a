#pragma once
// Mixed-radix (4 and 2) decimation-in-time transform over a stage plan, with
// nested OpenMP teams sized by an explicit thread budget, or, where regions
// cannot nest (a proving thread's team), on the one team breadth first.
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

// Where sub-transform p of stage s writes: the digits of p (radixes of the
// stages above s, the lowest digit the top stage's) times the lengths below.
inline uint32_t sub_transform_offset(const std::vector<fft_stage>& stages, uint32_t p, uint32_t s)
{
    uint32_t offset = 0;
    for (uint32_t k = 0; k < s; ++k) {
        offset += (p % stages[k].radix) * stages[k].remaining;
        p /= stages[k].radix;
    }
    return offset;
}

// The transform on the calling thread's team when regions inside it cannot
// be active: libgomp ends a team's surplus threads at a region that asks for
// fewer and starts them again at the next one, so every region asks for the
// whole team. The top stages are cut into at least as many sub-transforms
// as threads, each run on one thread; then each stage above them shares its
// butterflies over the team. The same operations as the recursion, in
// another order: the same result.
template<typename FieldT>
void _team_FFT(const std::vector<FieldT>& in, std::vector<FieldT>& out, const twiddle_tables<FieldT>& tables,
               const std::vector<fft_stage>& stages, uint32_t team)
{
    // blocks[s]: the sub-transforms of stage s, the product of the radixes above it.
    std::vector<uint32_t> blocks = {1};
    while (blocks.back() < team && stages[blocks.size() - 1].remaining > 1) {
        blocks.push_back(blocks.back() * stages[blocks.size() - 1].radix);
    }
    const uint32_t depth = static_cast<uint32_t>(blocks.size() - 1);
    // Sub-transform p reads the elements congruent to p modulo their count.
    const int subs = static_cast<int>(blocks[depth]);
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int p = 0; p < subs; ++p) {
        const uint32_t at = static_cast<uint32_t>(p);
        _recursive_FFT_inner<FieldT, false>(in, out, tables, stages, at, sub_transform_offset(stages, at, depth),
                                            blocks[depth], depth, 1);
    }
    for (uint32_t s = depth; s-- > 0;) {
        const uint32_t v = stages[s].radix;
        const uint32_t w = stages[s].remaining;
        const std::vector<FieldT>& table = tables[s];
        const FieldT J = v == 4 ? table[3 * w] : FieldT::zero();
        // Butterfly j of sub-transform b is item b * w + j.
        const auto ranges = libsnark::get_cpu_ranges(0, blocks[s] * w, team);
        const int count = static_cast<int>(ranges.size());
        // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
        for (int r = 0; r < count; ++r) {
            uint32_t b = ranges[r].first / w;
            uint32_t j = ranges[r].first % w;
            uint32_t offset = sub_transform_offset(stages, b, s);
            for (uint32_t item = ranges[r].first; item < ranges[r].second; ++item) {
                if (v == 2) {
                    butterfly_2_at(out, table, w, offset, j, false);
                } else {
                    butterfly_4_at(out, table, J, w, offset, j, false);
                }
                if (++j == w) {
                    j = 0;
                    offset = sub_transform_offset(stages, ++b, s);
                }
            }
        }
    }
}

// The unscaled transform (omega, or omega^-1 when inverse) of the first m
// elements of in; the result replaces in by exchanging it with the scratch.
template<typename FieldT>
void _recursive_FFT(fft_data<FieldT>& data, std::vector<FieldT>& in, bool inverse)
{
    TCHECK_EQ(in.size(), data.scratch.size()) << "in.size() == data.scratch.size()";
    const twiddle_tables<FieldT>& tables = inverse ? data.inverse_twiddles : data.twiddles;
    const uint32_t team = static_cast<uint32_t>(std::max(1, omp_get_max_threads()));
    // A region here is the last that can be active (so on a proving thread's
    // team): nested teams would each run on one thread.
    if (team > 1 && omp_get_max_active_levels() - omp_get_active_level() == 1) {
        _team_FFT(in, data.scratch, tables, data.stages, team);
        in.swap(data.scratch);
        return;
    }
    uint32_t threads = team;  // smt: half of them, each nested team twice its share
    if (data.smt) {
        threads /= 2;
    }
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
