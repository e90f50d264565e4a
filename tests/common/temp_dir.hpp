// A private folder for the files of one test or bench, so that programs run
// at once (ctest -j, two checkouts on one machine) never share a path.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace oxel_test {

// The temporary directory the environment names: TEST_TMPDIR, then TMPDIR,
// then /tmp.
inline std::string temp_root() {
  for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

namespace detail {

inline bool& tree_opened_up() {
  static bool opened = false;
  return opened;
}

// Gives the owner every right on each folder, so that its entries can be
// listed and removed whatever modes the test left.
inline int open_up_folder(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_DNR || (type == FTW_D && (st->st_mode & 0700) != 0700)) {
    if (::chmod(path, 0700) == 0) tree_opened_up() = true;
  }
  return 0;
}

inline int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP || type == FTW_DNR) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;
}

inline std::atomic<int>& live_folders() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace detail

// Removes a file or a folder with everything in it, without following
// symbolic links. Folders made unreadable are opened up first: one pass per
// level that could not be read.
inline void remove_tree(const std::string& path) {
  for (int pass = 0; pass < 64; ++pass) {
    detail::tree_opened_up() = false;
    ::nftw(path.c_str(), detail::open_up_folder, 16, FTW_PHYS);
    if (!detail::tree_opened_up()) break;
  }
  ::nftw(path.c_str(), detail::remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A fresh folder made with mkdtemp under temp_root(), removed with its
// content when the object ends. When it cannot be made, the constructor
// throws with the reason: there is no shared place to fall back to.
//
// A death test run in the "threadsafe" style runs the test anew in a child
// process, which makes its folders again. Each folder's path is therefore
// handed to the environment under its place in the order of making; a child
// of this process finds the folder its parent made at that place, uses it,
// and leaves its removal to the parent.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "oxel_test_")
      : place_(detail::live_folders()++), owner_(::getpid()) {
    const std::string variable = variable_name();
    if (const char* given = std::getenv(variable.c_str())) {
      const std::string value = given;
      const size_t colon = value.find(':');
      if (colon != std::string::npos && value.substr(0, colon) == std::to_string(::getppid())) {
        path_ = value.substr(colon + 1);
        owner_ = -1;
        return;
      }
    }
    const std::string root = temp_root();
    std::string pattern = root + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      const int error = errno;
      --detail::live_folders();
      throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(error));
    }
    path_ = buffer.data();
    ::setenv(variable.c_str(), (std::to_string(owner_) + ":" + path_).c_str(), 1);
  }

  ~TempDir() {
    --detail::live_folders();
    if (owner_ != ::getpid()) return;  // a child's copy, or the parent's folder
    const std::string variable = variable_name();
    const char* given = std::getenv(variable.c_str());
    if (given != nullptr && given == std::to_string(owner_) + ":" + path_) ::unsetenv(variable.c_str());
    remove_tree(path_);
  }

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string variable_name() const { return "OXEL_TEST_FOLDER_" + std::to_string(place_); }

  int place_;
  pid_t owner_;
  std::string path_;
};

}  // namespace oxel_test
