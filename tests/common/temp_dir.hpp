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

#ifdef OXEL_GTEST
#include <gtest/gtest.h>
#endif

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
  thread_local bool opened = false;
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

// "Suite.Test" of the running test; empty outside tests (and benches).
inline std::string running_test() {
#ifdef OXEL_GTEST
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    return std::string(info->test_suite_name()) + "." + info->name();
  }
#endif
  return "";
}

inline std::atomic<int>& place_counter() {
  static std::atomic<int> next{0};
  return next;
}

#ifdef OXEL_GTEST
// Counts anew from each test's start (a repeat of it included).
class PlaceCounterReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { place_counter() = 0; }
};
#endif

// Where a folder comes in the order of making within the running test.
inline int next_place() {
#ifdef OXEL_GTEST
  static const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlaceCounterReset);
    return true;
  }();
  (void)listening;
#endif
  return place_counter()++;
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
// handed to the environment, under its place in the order of making within
// the test; a child of this process that runs the same test finds there the
// folder its parent made at that place, uses it, and leaves its removal to
// the parent.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "oxel_test_") : owner_(::getpid()) {
    const std::string test = detail::running_test();
    variable_ = "OXEL_TEST_FOLDER_" + std::to_string(detail::next_place());
    if (const char* given = std::getenv(variable_.c_str())) {
      const std::string value = given;
      const std::string from_parent = std::to_string(::getppid()) + "\n" + test + "\n";
      if (value.rfind(from_parent, 0) == 0) {
        path_ = value.substr(from_parent.size());
        owner_ = -1;
        return;
      }
    }
    std::string pattern = temp_root() + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = buffer.data();
    value_ = std::to_string(owner_) + "\n" + test + "\n" + path_;
    ::setenv(variable_.c_str(), value_.c_str(), 1);
  }

  ~TempDir() {
    if (owner_ != ::getpid()) return;  // the parent's folder, or a forked copy
    const char* given = std::getenv(variable_.c_str());
    if (given != nullptr && given == value_) ::unsetenv(variable_.c_str());
    remove_tree(path_);
  }

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  pid_t owner_;
  std::string path_;
  std::string variable_;
  std::string value_;  // of the variable, as this process set it
};

}  // namespace oxel_test
