// Looks at the orderly stop inside long loops (key generation of a large
// circuit runs for minutes): a stop must end them within a second or so.
// An OpenMP loop cannot be left early, so its chunks look at the stop flag,
// those still to come are skipped, and InterruptError is thrown after the
// loop: no caller ever sees a result with holes. So it goes with any other
// exception of a chunk (no memory for its scratch): the first one is thrown
// after the loop.
#pragma once

#include <algorithm>
#include <cstdint>

#include "lib_utils/tarvik/utils/region_failure.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"

namespace libff {

// Steps between two looks at the stop flag: milliseconds of field or curve
// work, while the look itself costs next to nothing.
constexpr uint64_t kStepsPerStopCheck = 4096;

// In a serial loop: throws InterruptError on every kStepsPerStopCheck-th step
// once the stop has begun.
inline void stop_check(uint64_t step)
{
    if (step % kStepsPerStopCheck == 0) tarvik::utils::interrupt_point();
}

// body(begin, end) for the chunks of [0, n) of `chunk` steps each, spread over
// the OpenMP threads. Throws InterruptError, after the loop, when the stop
// began before or during it; else the first exception of a chunk, if any.
template<typename Body>
void parallel_chunks(int64_t n, int64_t chunk, const Body& body)
{
    tarvik::utils::interrupt_point();
    const int64_t chunks = (n + chunk - 1) / chunk;
    tarvik::utils::RegionFailure failure;
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t c = 0; c < chunks; ++c) {
        if (failure.failed() || tarvik::utils::is_interrupted()) continue;
        failure.run([&] { body(c * chunk, std::min(n, (c + 1) * chunk)); });
    }
    tarvik::utils::interrupt_point();
    failure.rethrow();
}

}  // namespace libff
