/*
 * Estimates how many more threads the process may start by reading /proc and the cgroup file
 * system. thread_room begins with no bound and lets two sources narrow it. The first is
 * RLIMIT_NPROC less the threads of every process with the caller's real uid. The second is, for
 * each pids cgroup the process belongs to, pids.max less pids.current at every level up to the
 * mount's root. narrow keeps the smallest remainder together with the text naming its source. A
 * file that cannot be read or parsed gives no number and bounds nothing.
 */
#include "lib_utils/tarvik/utils/thread_room.hpp"

#include "lib_utils/tarvik/utils/cgroup_memberships.hpp"

#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace tarvik {
namespace utils {

namespace {

// The value of the "Name:" line of a /proc status file; empty when absent.
std::string status_field(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::string line;
  const std::string head = name + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, head.size(), head) == 0) {
      // "Threads:\t7" gives "7". The match is on the line start only, so the first such line wins.
      const size_t start = line.find_first_not_of(" \t", head.size());
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return std::string();
}

std::optional<uint64_t> read_number(const std::string& text) {
  // Only plain digit strings are accepted. The word "max" in pids.max, an empty line and a sign
  // give nothing, so an unlimited cgroup bounds nothing. A digit string too large for 64 bits
  // yields ULLONG_MAX from strtoull.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(text.c_str(), nullptr, 10);
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The kernel lets the root user, and a process with CAP_SYS_ADMIN or
// CAP_SYS_RESOURCE, start threads beyond RLIMIT_NPROC.
bool exempt_from_nproc() {
  if (::getuid() == 0) return true;
  const std::string caps = status_field("/proc/self/status", "CapEff");
  // CapEff is a hexadecimal mask; bits 21 and 24 are CAP_SYS_ADMIN and CAP_SYS_RESOURCE. A missing
  // field parses as 0, which means not exempt.
  const uint64_t effective = std::strtoull(caps.c_str(), nullptr, 16);
  constexpr uint64_t kSysAdmin = uint64_t(1) << 21;
  constexpr uint64_t kSysResource = uint64_t(1) << 24;
  return (effective & (kSysAdmin | kSysResource)) != 0;
}

// Threads of every process whose real user is the caller's: what the kernel
// counts against RLIMIT_NPROC.
size_t user_threads() {
  const uid_t uid = ::getuid();
  size_t threads = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    // Only numeric entries of /proc are processes.
    if (!read_number(pid)) continue;
    const std::string status = "/proc/" + pid + "/status";
    std::istringstream uids(status_field(status, "Uid"));
    uid_t real = 0;
    // The first number of the Uid line is the real uid. A process that ended in the meantime gives
    // an empty field and is skipped.
    if (!(uids >> real) || real != uid) continue;
    threads += read_number(status_field(status, "Threads")).value_or(0);
  }
  ::closedir(proc);
  return threads;
}

void narrow(ThreadRoom& room, size_t left, const std::string& why) {
  // The first bound is always taken, and after that only a strictly smaller one. On a tie the
  // earlier reason stays.
  if (!room.left || left < *room.left) {
    room.left = left;
    room.bound_by = why;
  }
}

void add_nproc_bound(ThreadRoom& room) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || exempt_from_nproc()) return;
  const size_t running = user_threads();
  const size_t cap = static_cast<size_t>(limit.rlim_cur);
  // With a limit of 40 and 37 threads running, 3 remain. A count above the limit gives 0 rather
  // than a wrapped-around number.
  narrow(room, cap > running ? cap - running : 0,
         "RLIMIT_NPROC " + std::to_string(cap) + ", " + std::to_string(running) + " threads of uid " +
             std::to_string(::getuid()) + " running");
}

struct Mount {
  std::string root;   // of the hierarchy, as seen from this mount
  std::string point;  // where it is mounted
};

// The mounts of the cgroup v2 hierarchy (version 2) or of the v1 hierarchy
// that holds the pids controller (version 1).
std::vector<Mount> cgroup_mounts(int version) {
  std::vector<Mount> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    const auto dash = std::find(parts.begin(), parts.end(), "-");
    // In mountinfo, optional fields end at "-". After it come the file-system type, the source and
    // the super options; before it, parts[3] is the root and parts[4] the mount point.
    if (parts.size() < 5 || dash == parts.end() || parts.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const std::string& options = dash[3];
    const bool wanted = version == 2 ? type == "cgroup2"
                                     : type == "cgroup" && ("," + options + ",").find(",pids,") != std::string::npos;
    if (wanted) mounts.push_back({parts[3], parts[4]});
  }
  return mounts;
}

// The tightest pids.max less pids.current along the group's path up to the
// mounted root.
void add_cgroup_bound(ThreadRoom& room) {
  std::ifstream in("/proc/self/cgroup");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const CgroupMembership& group : parse_cgroup_memberships(text)) {
    const std::string& path = group.path;
    int version = 0;
    if (group.unified) {
      version = 2;
    } else if (group.has_controller("pids")) {
      version = 1;
    } else {
      continue;
    }
    for (const Mount& mount : cgroup_mounts(version)) {
      // A root of "/" becomes empty, so every path matches. Otherwise the root prefix is cut: path
      // /a/b under root /a starts at mount.point + "/b".
      const std::string root = mount.root == "/" ? std::string() : mount.root;
      if (path.compare(0, root.size(), root) != 0) continue;
      std::string relative = path.substr(root.size());
      for (;;) {
        const std::string dir = mount.point + relative;
        const std::optional<uint64_t> max = read_number(first_line(dir + "/pids.max"));
        const std::optional<uint64_t> current = read_number(first_line(dir + "/pids.current"));
        if (max && current) {
          narrow(room, *max > *current ? static_cast<size_t>(*max - *current) : 0,
                 "pids.max " + std::to_string(*max) + " of cgroup " + (relative.empty() ? "/" : relative) +
                     ", " + std::to_string(*current) + " running");
        }
        if (relative.empty() || relative == "/") break;
        // Walks upward: "/a/b", then "/a", then "" (the mount point itself), which is read last.
        relative = relative.substr(0, relative.rfind('/'));
      }
      // Only the first matching mount is used for each membership.
      break;
    }
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One value of OMP_STACKSIZE or GOMP_STACKSIZE, in bytes; empty when it is
// not a valid one (libgomp then passes it over). A sign '+' before the
// number is taken, as libgomp takes it.
std::optional<uint64_t> stack_size_value(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* at = text;
  while (is_blank(*at)) ++at;
  if (*at == '+') ++at;
  if (*at < '0' || *at > '9') return std::nullopt;
  uint64_t number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(*at - '0');
    // The check comes before the multiply, so number*10+digit never exceeds UINT64_MAX.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  while (is_blank(*at)) ++at;
  // With no unit the value is in K: "512" gives 524288 bytes, and "2M" gives 2097152.
  uint64_t unit = 1024;
  switch (*at) {
    case 'b': case 'B': unit = 1; ++at; break;
    case 'k': case 'K': unit = uint64_t(1) << 10; ++at; break;
    case 'm': case 'M': unit = uint64_t(1) << 20; ++at; break;
    case 'g': case 'G': unit = uint64_t(1) << 30; ++at; break;
    default: break;
  }
  while (is_blank(*at)) ++at;
  // Any other trailing character, or a product beyond SIZE_MAX, makes the value invalid.
  if (*at != '\0' || number > SIZE_MAX / unit) return std::nullopt;
  return number * unit;
}

}  // namespace

std::optional<size_t> openmp_stack_size(const char* omp_stacksize, const char* gomp_stacksize) {
  std::optional<uint64_t> bytes = stack_size_value(omp_stacksize);
  // GOMP_STACKSIZE is read only when OMP_STACKSIZE is unset or invalid.
  if (!bytes) bytes = stack_size_value(gomp_stacksize);
  if (!bytes || *bytes < static_cast<uint64_t>(PTHREAD_STACK_MIN)) return std::nullopt;
  return static_cast<size_t>(*bytes);
}

ThreadRoom thread_room() {
  ThreadRoom room;
  add_nproc_bound(room);
  add_cgroup_bound(room);
  return room;
}

std::string thread_room_text(const ThreadRoom& room) {
  if (!room.left) return "no limit bounds the threads";
  return std::to_string(*room.left) + " more threads may be started (" + room.bound_by + ")";
}

bool thread_still_counted(long tid) noexcept {
  char path[48];
  // A fixed buffer and stat keep this call free of heap allocation; 48 bytes hold the prefix and
  // any long value.
  std::snprintf(path, sizeof path, "/proc/self/task/%ld", tid);
  struct stat st;
  return ::stat(path, &st) == 0;
}

}  // namespace utils
}  // namespace tarvik
