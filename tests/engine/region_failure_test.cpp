// An exception thrown inside an OpenMP region reaches the code that started
// the region, whatever the shape of the region; the process goes on.
#include <omp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "lib_utils/tarvik/utils/region_failure.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "libff/common/stop_checks.hpp"
#include "snark/prover/window_jobs.hpp"

namespace {

using Fail = std::function<void()>;

// A window whose chunk holding point `fail_at` fails.
class FailingWindow : public libff::window_job {
public:
    FailingWindow(size_t points, size_t fail_at, Fail fail)
        : window_job(points, 16, 1.0, 0), fail_at_(fail_at), fail_(std::move(fail))
    {
    }

protected:
    void add_points(libff::bucket_store&, size_t, size_t begin, size_t end) override
    {
        if (begin <= fail_at_ && fail_at_ < end) fail_();
    }
    void close(libff::bucket_store&, size_t) override {}

private:
    size_t fail_at_;
    Fail fail_;
};

TEST(RegionFailure, TheFirstFailureOfARegionReachesTheCaller)
{
    omp_set_max_active_levels(2);
    const struct {
        const char* name;
        std::function<void(const Fail&)> region;  // runs a region in which `fail` is called
    } regions[] = {
        // parallel for, dynamic chunks (key generation's loops)
        {"parallel for", [](const Fail& fail) {
             libff::parallel_chunks(64, 1, [&](int64_t begin, int64_t) {
                 if (begin == 37) fail();
             });
         }},
        // parallel with num_threads, every thread taking jobs (the proof's windows)
        {"parallel num_threads", [](const Fail& fail) {
             FailingWindow window(4096, 3000, fail);
             libff::run_window_jobs({&window});
         }},
        // every thread of a team fails: one failure comes out, the others go
        {"every thread", [](const Fail& fail) {
             tarvik::utils::RegionFailure failure;
#pragma omp parallel num_threads(4)
             failure.run(fail);
             failure.rethrow();
         }},
        // a failing region inside a region (the transform's nested teams)
        {"nested", [](const Fail& fail) {
             tarvik::utils::RegionFailure failure;
#pragma omp parallel num_threads(2)
             failure.run([&] {
                 if (omp_get_thread_num() == omp_get_num_threads() - 1) {
                     libff::parallel_chunks(8, 1, [&](int64_t begin, int64_t) {
                         if (begin == 5) fail();
                     });
                 }
             });
             failure.rethrow();
         }},
    };
    const struct {
        const char* name;
        Fail fail;
        const std::type_info& type;
        std::string what;
    } failures[] = {
        {"no memory", [] { throw std::bad_alloc(); }, typeid(std::bad_alloc), std::bad_alloc().what()},
        // what an interrupt point throws once the orderly stop has begun
        {"a stop", [] { throw tarvik::utils::InterruptError(); }, typeid(tarvik::utils::InterruptError),
         "interrupt"},
        {"an error", [] { throw std::runtime_error("bad input"); }, typeid(std::runtime_error), "bad input"},
    };
    for (const auto& region : regions) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(region.name) + ", " + failure.name);
            try {
                region.region(failure.fail);
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::exception& e) {
                EXPECT_EQ(typeid(e), failure.type) << typeid(e).name();
                EXPECT_EQ(e.what(), failure.what);
            }
        }
    }
}

}  // namespace
