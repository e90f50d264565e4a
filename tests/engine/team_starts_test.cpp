// A team lease's thread starts: libgomp ends the process when it cannot start
// a team's thread, so a start refused for want of room while the lease's
// thread makes its team is tried again, for a bounded number of tries.
#include <omp.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "prover/proof_team.hpp"
#include "thread_creations.hpp"

namespace engine_test {
namespace {

// In a child: a lease of 4 whose team's thread starts are refused 5 times
// (one of them twice at least), then a region of 2 and one of 4, whose
// regrowth is refused once more. Reports the sizes and the refusals.
[[noreturn]] void make_team_through_refusals()
{
    refuse_retried_thread_starts(5);
    const oxel::TeamLease lease("the test's team", 4);
    const long at_start = thread_starts_refused();
    int sizes[3] = {0, 0, 0};
#pragma omp parallel
    sizes[0] = omp_get_num_threads();
    refuse_retried_thread_starts(1);
#pragma omp parallel num_threads(2)
    sizes[1] = omp_get_num_threads();
#pragma omp parallel num_threads(4)
    sizes[2] = omp_get_num_threads();
    std::fprintf(stderr, "a team of %zu, regions of %d, %d and %d; %ld starts refused, %ld then\n", lease.size(),
                 sizes[0], sizes[1], sizes[2], at_start, thread_starts_refused() - at_start);
    std::_Exit(0);
}

TEST(TeamStartsDeathTest, RefusedStartsOfATeamsThreadsAreTriedAgain)
{
    // In a child of its own: the team, the nesting level and the refusals are
    // the child's alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(make_team_through_refusals(), ::testing::ExitedWithCode(0),
                "a team of 4, regions of 4, 2 and 4; 5 starts refused, [01] then");
}

std::atomic<unsigned> tries{0};

int refuse_always(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    tries.fetch_add(1);
    return EAGAIN;
}

int fail_otherwise(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    tries.fetch_add(1);
    return EPERM;
}

void* nothing(void*) { return nullptr; }

// In a child: the tries of a start refused for want of room, before a lease,
// while one is held, and after it; of one that fails otherwise; and of one
// refused within a ThreadStartsRetried scope (a pool's proving thread).
[[noreturn]] void count_tries()
{
    pthread_t thread;
    const int outside = oxel::start_thread(refuse_always, &thread, nullptr, nothing, nullptr);
    const unsigned tries_outside = tries.exchange(0);
    int inside = 0;
    unsigned tries_inside = 0;
    int other = 0;
    unsigned tries_other = 0;
    {
        const oxel::TeamLease lease("the test's team", 1);
        inside = oxel::start_thread(refuse_always, &thread, nullptr, nothing, nullptr);
        tries_inside = tries.exchange(0);
        other = oxel::start_thread(fail_otherwise, &thread, nullptr, nothing, nullptr);
        tries_other = tries.exchange(0);
    }
    const int after = oxel::start_thread(refuse_always, &thread, nullptr, nothing, nullptr);
    const unsigned tries_after = tries.exchange(0);
    int scoped = 0;
    {
        const oxel::ThreadStartsRetried retried;
        scoped = oxel::start_thread(refuse_always, &thread, nullptr, nothing, nullptr);
    }
    const unsigned tries_scoped = tries.exchange(0);
    std::fprintf(stderr,
                 "outside: %d after %u; inside: %d after %u; other failure: %d after %u; after: %d after %u; "
                 "scoped: %d after %u\n",
                 outside, tries_outside, inside, tries_inside, other, tries_other, after, tries_after, scoped,
                 tries_scoped);
    std::_Exit(0);
}

TEST(TeamStartsDeathTest, AStartRefusedForLongIsTriedABoundedNumberOfTimes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string tries_inside = std::to_string(1 + oxel::kTeamStartRetries);
    EXPECT_EXIT(count_tries(), ::testing::ExitedWithCode(0),
                "outside: 11 after 1; inside: 11 after " + tries_inside +
                    "; other failure: 1 after 1; after: 11 after 1; scoped: 11 after " + tries_inside + "\n");
}

}  // namespace
}  // namespace engine_test
