// How many more threads this process may start, as the kernel counts them:
// RLIMIT_NPROC bounds the threads of the user (of all its processes), a
// pids cgroup (a container's limit, systemd's TasksMax) those of its group.
// A server learns it before it starts its workers, so that the threads its
// proofs need stay free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarvik {
namespace utils {

struct ThreadRoom {
  // Threads that may still be started; empty when nothing bounds them.
  std::optional<size_t> left;
  // What bounds them, for the log ("RLIMIT_NPROC 40, 12 threads of uid
  // 65534 running"); empty when nothing does.
  std::string bound_by;
};

// Reads the limits and counts (/proc, the cgroup file system) now. A limit
// that cannot be read bounds nothing; root, and a process with
// CAP_SYS_RESOURCE or CAP_SYS_ADMIN, is not held by RLIMIT_NPROC.
ThreadRoom thread_room();

// The room for an error or the log: "3 more threads may be started
// (RLIMIT_NPROC 40, 37 threads of uid 65534 running)", or that no limit
// bounds them.
std::string thread_room_text(const ThreadRoom& room);

// True while the thread of this process with the kernel id `tid` is still
// counted (it has not yet been reaped after it ended). Allocates nothing:
// it serves where memory may have run out.
bool thread_still_counted(long tid) noexcept;

// The stack, in bytes, that libgomp gives the threads of an OpenMP team,
// from the values of OMP_STACKSIZE and GOMP_STACKSIZE (null when unset);
// empty when they get the system's default (that of a thread started
// without attributes). Each value is a decimal number, blanks around it and
// before its unit allowed, with an optional unit B, K, M or G in either
// case (K when none is given). OMP_STACKSIZE is used when it is such a
// value, else GOMP_STACKSIZE; a value below the smallest stack a thread may
// have (PTHREAD_STACK_MIN) leaves the default.
std::optional<size_t> openmp_stack_size(const char* omp_stacksize, const char* gomp_stacksize);

}  // namespace utils
}  // namespace tarvik
