// A user id that no process on the machine runs as, for a child that drops
// to an unprivileged user where the tests run as root. RLIMIT_NPROC counts
// every thread of a user id, so each test run takes one of its own (two
// suites may run at once); setuid needs no passwd entry.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace oxel_test {

inline bool uid_in_use(uid_t uid) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool used = false;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Uid:", 0) != 0) continue;
      std::istringstream ids(line.substr(4));
      uid_t id = 0;
      while (ids >> id) used = used || id == uid;
    }
  }
  ::closedir(proc);
  return used;
}

inline uid_t unused_uid() {
  uid_t uid = 200000 + static_cast<uid_t>(::getpid() % 100000);
  while (uid_in_use(uid)) ++uid;
  return uid;
}

}  // namespace oxel_test
