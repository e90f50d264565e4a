// A limit on the process's address space, for tests that run out of memory
// on purpose in a child process of their own (a death test).
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

// Leaves the process `extra` bytes of address space beyond what it maps now.
inline void limit_address_space(size_t extra) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) kib = std::stoul(line.substr(7));
  }
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = rlim_t(kib) * 1024 + extra;
  setrlimit(RLIMIT_AS, &limit);
}
