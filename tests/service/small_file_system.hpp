// A tmpfs of a given size mounted on a fresh directory, for running out of
// disk space for real. Mounting needs root (or CAP_SYS_ADMIN): where it
// fails, mounted() is false and why() says why, for GTEST_SKIP.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "service_test_util.hpp"

namespace oxel_test {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) {
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a tmpfs of ") + size + " (" + std::strerror(errno) + ")";
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;  // removed after the unmount
  bool mounted_ = false;
  std::string why_;
};

}  // namespace oxel_test
