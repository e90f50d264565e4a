// The threads a process may still start under RLIMIT_NPROC: every thread of
// its user counts, those of its other processes too.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
