// The private temporary folders of the tests: where they are made, that a
// failure to make one fails, and that they go with everything in them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "service/service_test_util.hpp"

namespace {

using oxel_test::dir_entries;
using oxel_test::exists;
using oxel_test::TempDir;

// Sets an environment variable (or unsets it: nullopt) while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// TEST_TMPDIR, then TMPDIR, then /tmp; an empty value counts as none. A
// folder that cannot be made fails with the reason, never falls back.
TEST(TempDir, IsMadeUnderTheFolderTheEnvironmentNames) {
  const TempDir outer;
  const std::string a = outer / "a";
  const std::string b = outer / "b";
  ASSERT_EQ(::mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
  const std::string missing = outer / "missing";
  const struct {
    std::optional<std::string> test_tmpdir, tmpdir;
    std::string root;  // empty: the folder cannot be made
  } cases[] = {
      {a, b, a},
      {std::nullopt, b, b},
      {std::string(), b, b},
      {std::nullopt, std::nullopt, "/tmp"},
      {missing, b, ""},
      {std::nullopt, missing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test_tmpdir.value_or("(unset)") + " " + c.tmpdir.value_or("(unset)"));
    ScopedVariable test_tmpdir("TEST_TMPDIR", c.test_tmpdir);
    ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    if (c.root.empty()) {
      try {
        TempDir never;
        ADD_FAILURE() << "made " << never.path();
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot make a temporary folder " + missing + "/oxel_test_XXXXXX: No such file or directory");
      }
      continue;
    }
    std::string path;
    {
      const TempDir dir;
      path = dir.path();
      EXPECT_EQ(path.rfind(c.root + "/oxel_test_", 0), 0u) << path;
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      std::ofstream(dir / "file") << "x";
    }
    EXPECT_FALSE(exists(path));
  }
}

// The death test's child: a file in the parent's folder, then a folder of
// its own that it fills, closes up and removes. Ends with 0 when all went.
// It works from the parent's folder: the folders above it (the temporary
// directory may be private) need not let nobody pass.
[[noreturn]] void child_work(const TempDir& dir) {
  if (::chdir(dir.path().c_str()) != 0) std::exit(1);
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
  std::ofstream("from_child") << "child " << ::getpid();
  ::setenv("TEST_TMPDIR", ".", 1);
  std::string inner_path;
  {
    const TempDir inner;
    inner_path = inner.path();
    for (const char* folder : {"/closed", "/closed/inner", "/no_write", "/no_read", "/no_entry"}) {
      if (::mkdir((inner.path() + folder).c_str(), 0700) != 0) std::exit(3);
    }
    for (const char* file : {"/closed/inner/file", "/no_write/file", "/no_read/file", "/no_entry/file"}) {
      std::ofstream(inner.path() + file) << "x";
    }
    const struct {
      const char* folder;
      mode_t mode;
    } modes[] = {{"/closed/inner", 0}, {"/closed", 0},     {"/no_write", 0500},
                 {"/no_read", 0300},   {"/no_entry", 0600}, {"", 0500}};
    for (const auto& m : modes) {
      if (::chmod((inner.path() + m.folder).c_str(), m.mode) != 0) std::exit(4);
    }
  }
  std::exit(exists(inner_path) ? 5 : 0);
}

// A death test's child (here run anew, in the threadsafe style) writes into
// the folder its parent made and leaves it to the parent, whose end removes
// it. A folder goes with everything in it, folders it cannot read, write or
// enter included: made and removed by the child, as nobody where the test
// runs as root, so that the modes bind.
TEST(TempDirDeathTest, AChildWorksInItsParentsFolderAndFoldersGoWithEverythingInThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string path;
  {
    const TempDir dir;
    path = dir.path();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    EXPECT_EXIT(child_work(dir), ::testing::ExitedWithCode(0), "");
    std::ifstream in(dir / "from_child");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("child ", 0), 0u) << text;
    EXPECT_NE(text, "child " + std::to_string(::getpid()));
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"from_child"});
  }
  EXPECT_FALSE(exists(path));
}

}  // namespace
