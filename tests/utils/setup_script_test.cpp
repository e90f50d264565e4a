// scripts/setup.sh on a machine where another package manager holds its
// lock. The test puts stand-ins for dpkg-query (every package missing),
// apt-get (refused for the lock a given number of times), sudo and cmake first
// in PATH, so the script's own logic runs and nothing is installed or built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.hpp"

namespace {

// The repository root is two levels above OXEL_VECTORS_DIR.
const std::string kSourceDir = std::string(OXEL_VECTORS_DIR) + "/../..";

// Writes an executable bash script into dir/bin. The command below puts that directory first in
// PATH, so the setup script runs this tool instead of any other of the same name.
void write_tool(const oxel_test::TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir / ("bin/" + name);
  std::ofstream(path) << "#!/usr/bin/env bash\n" << body;
  // A fatal assertion here returns only from this helper, and the calling test then goes on.
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct LockCase {
  const char* name;
  int refusals;          // calls of apt-get refused before it may run
  const char* refusal;   // what a refused call prints
  int wait_seconds;      // OXEL_APT_LOCK_WAIT
  bool succeeds;
  int apt_calls;
  const char* says;      // a line the set-up prints
};

// Gives each parameter its case name in test output.
void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class SetupScript : public ::testing::TestWithParam<LockCase> {};

TEST_P(SetupScript, WaitsForAnotherPackageManagersLock) {
  const LockCase& c = GetParam();
  oxel_test::TempDir dir("oxel_setup_");
  ASSERT_EQ(::mkdir((dir / "bin").c_str(), 0755), 0);
  write_tool(dir, "dpkg-query", "echo 'unknown ok not-installed'\n");
  write_tool(dir, "sudo", "exec \"$@\"\n");
  write_tool(dir, "cmake", "exit 0\n");
  // Every call is counted in a file. The first FAKE_APT_REFUSALS calls print the refusal and exit
  // 100, and later calls append the frontend and arguments to ran. For example, with refusals 3,
  // calls one to three are refused and calls four and five run, so apt_calls is 5.
  write_tool(dir, "apt-get",
             "calls=$(cat \"$FAKE_APT_DIR/calls\" 2>/dev/null || echo 0)\n"
             "echo $((calls + 1)) > \"$FAKE_APT_DIR/calls\"\n"
             "if [ \"$calls\" -lt \"$FAKE_APT_REFUSALS\" ]; then\n"
             "  echo \"$FAKE_APT_REFUSAL\" >&2; exit 100\n"
             "fi\n"
             "echo \"$DEBIAN_FRONTEND $*\" >> \"$FAKE_APT_DIR/ran\"\n");

  // Every setting reaches the script through the environment. The short poll interval keeps waits
  // brief, and both output streams go to one file that each failure message prints.
  const std::string command =
      "PATH='" + dir.path() + "/bin':\"$PATH\" FAKE_APT_DIR='" + dir.path() + "' FAKE_APT_REFUSALS=" +
      std::to_string(c.refusals) + " FAKE_APT_REFUSAL='" + c.refusal + "' OXEL_APT_LOCK_WAIT=" +
      std::to_string(c.wait_seconds) + " OXEL_APT_LOCK_POLL=0.05 bash '" + kSourceDir +
      "/scripts/setup.sh' '" + dir.path() + "/build' > '" + dir.path() + "/out' 2>&1";
  const int status = std::system(command.c_str());
  const std::string out = read_text(dir / "out");
  ASSERT_TRUE(WIFEXITED(status)) << out;
  // Only success against failure is compared, not the exit code itself.
  EXPECT_EQ(WEXITSTATUS(status) == 0, c.succeeds) << out;
  // The counter counts every apt-get call, refused ones included.
  EXPECT_EQ(std::stoi(read_text(dir / "calls")), c.apt_calls) << out;
  EXPECT_NE(out.find(c.says), std::string::npos) << out;
  if (c.succeeds) {
    const std::string ran = read_text(dir / "ran");
    EXPECT_NE(ran.find("noninteractive update -qq\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("noninteractive install -y -qq build-essential cmake"), std::string::npos) << ran;
  }
}

const char kListsLock[] =
    "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4321 (apt-get)";
const char kFrontendLock[] =
    "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another "
    "process using it?";

// With a wait of 0 the first lock refusal ends the run, and a refusal that is not a lock error is
// not retried, so both failing cases make exactly one call.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupScript,
    ::testing::Values(
        LockCase{"NoLock", 0, kListsLock, 60, true, 2, "Installing: build-essential"},
        LockCase{"ListsLockHeldThrice", 3, kListsLock, 60, true, 5, "waiting for it"},
        LockCase{"FrontendLockHeldOnce", 1, kFrontendLock, 60, true, 3, "waiting for it"},
        LockCase{"LockHeldPastTheWait", 1000, kListsLock, 0, false, 1, "giving up"},
        LockCase{"OtherFailureIsNotWaitedFor", 1, "E: The repository is not signed.", 60, false, 1,
                 "E: The repository is not signed."}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace
