/*
 * Splits a half-open index range into contiguous, nearly equal pieces for worker threads.
 */
#include "snark/prover/cpu_ranges.hpp"

#include <algorithm>

#include <omp.h>

namespace libsnark {

std::vector<cpu_range> get_cpu_ranges(uint32_t begin, uint32_t end, uint32_t count)
{
    if (count == 0) {
        count = static_cast<uint32_t>(std::max(1, omp_get_max_threads()));
    }
    std::vector<cpu_range> ranges;
    if (begin >= end) {
        return ranges;
    }
    const uint32_t len = end - begin;
    // Capping at len keeps every piece non-empty. For example, len 10 and count 4 give [0,3),
    // [3,6), [6,8), [8,10).
    const uint32_t pieces = std::min(count, len);
    const uint32_t quotient = len / pieces;
    const uint32_t remainder = len % pieces;
    ranges.reserve(pieces);
    uint32_t cur = begin;
    for (uint32_t i = 0; i + 1 < pieces; ++i) {
        const uint32_t hi = cur + quotient + (i < remainder ? 1 : 0);
        ranges.emplace_back(cur, hi);
        cur = hi;
    }
    ranges.emplace_back(cur, end);
    return ranges;
}

}  // namespace libsnark
