#pragma once
// Cutting an index range into contiguous pieces, one per worker thread.

#include <cstdint>
#include <utility>
#include <vector>

namespace libsnark {

using cpu_range = std::pair<uint32_t, uint32_t>;  // half-open [begin, end)

// min(count, end - begin) contiguous ranges covering [begin, end) in order, the
// first (len mod k) one element longer; count 0 means the OpenMP maximum
// thread count. An empty or reversed range gives no pieces.
std::vector<cpu_range> get_cpu_ranges(uint32_t begin, uint32_t end, uint32_t count = 0);

}  // namespace libsnark
