// The threads a process may still start under RLIMIT_NPROC: every thread of
// its user counts, those of its other processes too.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/unused_uid.hpp"
#include "lib_utils/tarvik/utils/thread_room.hpp"

namespace {

// The death test's child: becomes the user (root is not held by the
// limit) and looks, alone, then beside another process of that user with 5
// threads. Ends with 0 when both figures are right.
[[noreturn]] void count_as(uid_t uid) {
  const rlimit limit{30, 30};
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0 ||
      ::setuid(uid) != 0) {
    std::_Exit(2);
  }
  const tarvik::utils::ThreadRoom alone = tarvik::utils::thread_room();
  if (!alone.left) {
    std::fprintf(stderr, "no bound found\n");
    std::_Exit(3);
  }
  // A tighter pids cgroup (a small container) bounds it instead.
  if (alone.bound_by.rfind("RLIMIT_NPROC 30, ", 0) != 0) std::_Exit(*alone.left < 29 ? 0 : 4);
  int ready[2];
  if (::pipe(ready) != 0) std::_Exit(5);
  const pid_t other = ::fork();
  if (other == 0) {
    for (int i = 0; i < 4; ++i) std::thread([] { ::pause(); }).detach();
    (void)!::write(ready[1], "x", 1);
    ::pause();
  }
  char byte = 0;
  (void)!::read(ready[0], &byte, 1);
  const tarvik::utils::ThreadRoom beside = tarvik::utils::thread_room();
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  std::fprintf(stderr, "alone %zu (%s), beside %zu (%s)\n", *alone.left, alone.bound_by.c_str(),
               beside.left.value_or(0), beside.bound_by.c_str());
  std::_Exit(*alone.left == 29 && beside.left == size_t(24) ? 0 : 6);
}

TEST(ThreadRoomTest, EveryThreadOfTheUserCountsAgainstRlimitNproc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to become a user of its own";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uid_t uid = oxel_test::unused_uid();
  EXPECT_EXIT(count_as(uid), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The stack of an OpenMP team's threads, as the values of OMP_STACKSIZE and
// GOMP_STACKSIZE give it (the results are what libgomp gives its threads).
TEST(ThreadRoomTest, OpenmpStackSizeFollowsTheVariablesAndTheirUnits) {
  constexpr size_t K = 1024, M = K * K, G = M * K;
  const std::optional<size_t> kDefault;
  struct Case {
    const char* omp;   // OMP_STACKSIZE; null when unset
    const char* gomp;  // GOMP_STACKSIZE; null when unset
    std::optional<size_t> stack;
  } cases[] = {
      {nullptr, nullptr, kDefault},
      {"300", nullptr, 300 * K},  // K when no unit is given
      {"16", nullptr, 16 * K},
      {"020", nullptr, 20 * K},  // decimal
      {"20000b", nullptr, 20000},
      {"20000B", nullptr, 20000},
      {"64k", nullptr, 64 * K},
      {"64K", nullptr, 64 * K},
      {"2m", nullptr, 2 * M},
      {"2M", nullptr, 2 * M},
      {"1g", nullptr, G},
      {"1G", nullptr, G},
      {" 3M ", nullptr, 3 * M},
      {"3 M", nullptr, 3 * M},
      {"\t5m\t", nullptr, 5 * M},
      {"+2M", nullptr, 2 * M},
      {"18014398509481983", nullptr, size_t(18014398509481983) * K},  // the largest that fits
      // Below the smallest stack a thread may have: the default.
      {"1", nullptr, kDefault},
      {"0", nullptr, kDefault},
      {"4096b", nullptr, kDefault},
      // Not a valid value: the default.
      {"", nullptr, kDefault},
      {" ", nullptr, kDefault},
      {"abc", nullptr, kDefault},
      {"1.5M", nullptr, kDefault},
      {"-1", nullptr, kDefault},
      {"2T", nullptr, kDefault},
      {"1KB", nullptr, kDefault},
      {"1mb", nullptr, kDefault},
      {"0x10", nullptr, kDefault},
      {"M", nullptr, kDefault},
      {"99999999999999999999", nullptr, kDefault},  // the number overflows
      {"18014398509481984", nullptr, kDefault},     // the bytes overflow
      {"17179869184G", nullptr, kDefault},
      // GOMP_STACKSIZE: in KiB, units taken; used when OMP_STACKSIZE is not a
      // valid value.
      {nullptr, "300", 300 * K},
      {nullptr, " 3m ", 3 * M},
      {nullptr, "abc", kDefault},
      {nullptr, "4", kDefault},
      {"2M", "3M", 2 * M},
      {"abc", "3M", 3 * M},
      {"", "3M", 3 * M},
      {"1", "3M", kDefault},  // valid, if too small: GOMP_STACKSIZE is not read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("OMP_STACKSIZE ") + (c.omp ? "\"" + std::string(c.omp) + "\"" : "unset") +
                 ", GOMP_STACKSIZE " + (c.gomp ? "\"" + std::string(c.gomp) + "\"" : "unset"));
    EXPECT_EQ(tarvik::utils::openmp_stack_size(c.omp, c.gomp), c.stack);
  }
}

}  // namespace
