/*
 * Checks the logging layer through the LogCapture fixture, which sends every TLOG line into out_
 * with colour and time off and restores the opt_log_* globals after each test. Each test changes a
 * few of those globals, logs, and compares take() with the exact text. Together the cases cover
 * column layout, level filtering, how unknown level names and numbers are reported, the source
 * column and log-file handling. The death test runs without the fixture and sets its own options
 * inside the child, because it checks what reaches a file when the process exits without flushing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "common/temp_dir.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "log_capture.hpp"

namespace {

using tarvik_test::LogCapture;
namespace tu = tarvik::utils;

// These are the opening sequence of a coloured INFO line and the reset that closes it; the
// expected lines below are built from them.
const std::string kInfoStart = "\x1b[38;5;47m";
const std::string kReset = "\x1b[0m";

class LoggingTest : public LogCapture {};

TEST_F(LoggingTest, LineLayoutFollowsTheColumnSwitches) {
  tu::opt_log_time_formater = "T";  // strftime copies a format without '%'
  // The rows switch each column in turn. Without colour the padding before the level word
  // disappears along with the missing columns, while with colour it stays: compare rows three and
  // four, or five and six.
  const struct {
    bool color, time, name;
    std::string line;
  } cases[] = {
      {true, true, true, kInfoStart + "[T]     INFO   hello" + kReset + "\n"},
      {false, true, true, "[T]     INFO   hello\n"},
      {true, false, true, kInfoStart + "    INFO   hello" + kReset + "\n"},
      {false, false, true, "INFO   hello\n"},
      {true, false, false, kInfoStart + "  hello" + kReset + "\n"},
      {false, false, false, "hello\n"},
  };
  for (const auto& c : cases) {
    tu::opt_log_color = c.color;
    tu::opt_log_time = c.time;
    tu::opt_log_name = c.name;
    // The message is trimmed at both ends, so each expected line has "hello" followed by exactly
    // one newline.
    TLOG(INFO) << "  hello \n\n";
    EXPECT_EQ(take(), c.line) << c.color << c.time << c.name;
  }
}

TEST_F(LoggingTest, DefaultTimeColumnIsWeekdayTimeAndDate) {
  tu::opt_log_time = true;
  TLOG(WARNING) << "x";
  // The default time column, as this pattern accepts it, is a weekday name, hh:mm:ss and
  // yyyy-mm-dd inside brackets, followed by the padded level word.
  EXPECT_TRUE(std::regex_match(
      take(), std::regex("\\[[A-Z][a-z]+day [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}-[0-9]{2}-[0-9]{2}\\]  WARNING x\n")));
}

TEST_F(LoggingTest, BlankMessageWithoutColumnsWritesAnEmptyLine) {
  tu::opt_log_name = false;
  // A message of only blanks trims to nothing, and with no name column the whole line is just its
  // newline.
  TLOG(INFO) << "   \t ";
  EXPECT_EQ(take(), "\n");
}

TEST_F(LoggingTest, LevelSuppressesMilderStatementsWithoutEvaluatingThem) {
  // WARNING maps to 2. Milder statements are dropped before their stream expression runs, so
  // count() is never called.
  tu::set_log_level("WARNING");
  EXPECT_EQ(tu::opt_log_level, 2);
  int evaluated = 0;
  auto count = [&evaluated] { return ++evaluated; };
  TLOG(DEBUG) << count();
  TLOG(INFO) << count();
  TLOG(NOTICE) << count();
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(take(), "");
  TLOG(WARNING) << "w";
  TLOG(ERROR) << "e";
  TLOG(FATAL) << "f";
  EXPECT_EQ(take(), "WARNING w\nERROR e\nFATAL f\n");

  tu::set_log_level("FATAL");
  TLOG(ERROR) << "e";
  EXPECT_EQ(take(), "");
  // Failure reports write their line whatever the level.
  EXPECT_THROW(TCHECK(1 + 1 == 3) << "m", std::logic_error);
  // rfind with position 0 only tests that the output starts with this text.
  EXPECT_EQ(take().rfind("FATAL Check Failed: [1 + 1 == 3]\n\tm\n", 0), 0u);
}

TEST_F(LoggingTest, UnknownLevelNameIsRejectedCaseSensitively) {
  // Level names match only in upper case. The refusal is logged as a Validate report and leaves
  // the level at 4, whose name is INFO.
  EXPECT_THROW(tu::set_log_level("info"), std::runtime_error);
  EXPECT_EQ(take(), "FATAL Validate Failed: [info]\n\tError log level: info\n");
  EXPECT_EQ(tu::opt_log_level, 4);
  EXPECT_EQ(tu::log_level_name(), "INFO");
}

TEST_F(LoggingTest, SourceColumnOnlyOnFatalAndErrorLines) {
  // The source column holds file:line of the TLOG statement, so the line number is taken on the
  // very next line.
  tu::opt_log_src = true;
  TLOG(ERROR) << "e";
  const int line = __LINE__ - 1;
  TLOG(WARNING) << "w";
  EXPECT_EQ(take(), "ERROR [" + std::string(__FILE__) + ":" + std::to_string(line) + "] e\nWARNING w\n");
}

TEST_F(LoggingTest, UnknownLevelNumberIsWrittenAsFatal) {
  // Level 7 has no name, so a notice line comes first and the message is then written in FATAL
  // layout and colour.
  tu::opt_log_level = 7;
  tu::opt_log_color = true;
  TLOG_LEVEL(7) << "m";
  EXPECT_EQ(take(), "Unrecognized log priority:7, trace back into FATAL with output: \n"
                    "\x1b[30;48;5;196m   FATAL m" + kReset + "\n");
}

TEST_F(LoggingTest, LogFileIsTruncatedAndReceivesLaterLines) {
  const oxel_test::TempDir dir;
  const std::string path = dir / "test.log";
  { std::ofstream(path) << "old content\n"; }
  tu::opt_log_file = path;
  // The existing content is dropped and later lines go to the file. The stream is flushed and
  // switched back to out_ before reading, so the capture shows that nothing went to it.
  tu::set_log_file();
  TLOG(INFO) << "to file";
  tu::opt_log_stream->flush();
  tu::opt_log_stream = &out_;
  EXPECT_EQ(take(), "");
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "INFO to file\n");
  std::remove(path.c_str());
}

// A process that dies without unwinding (killed, crashed) keeps every line
// it logged.
TEST(LogFileDeathTest, LinesReachTheFileAtOnce) {
  // In this style the child starts from a fresh run of the test binary rather than a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const oxel_test::TempDir dir;  // the parent's, also in the child
  const std::string path = dir / "flush_test.log";
  EXPECT_EXIT(
      {
        tu::opt_log_color = false;
        tu::opt_log_time = false;
        tu::opt_log_file = path;
        tu::set_log_file();
        for (int i = 0; i < 5; ++i) TLOG(INFO) << "line " << i;
        std::_Exit(3);  // no stream is flushed on this way out
      },
      ::testing::ExitedWithCode(3), "");
  // This read happens after the child has exited. All five lines must be present even though _Exit
  // skipped flushing, so each line has to be written through as it is logged.
  std::ifstream in(path);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "INFO line 0\nINFO line 1\nINFO line 2\nINFO line 3\nINFO line 4\n");
  std::remove(path.c_str());
}

// An empty path and a file that cannot be opened both throw runtime_error, each after a Validate
// report that names the failed condition.
TEST_F(LoggingTest, LogFileErrorsAreValidateReports) {
  tu::opt_log_file = "";
  EXPECT_THROW(tu::set_log_file(), std::runtime_error);
  EXPECT_EQ(take(), "FATAL Validate Failed: [!opt_log_file.empty()]\n\tOption --log-file is not set\n");
  tu::opt_log_file = "/nonexistent-dir/x.log";
  EXPECT_THROW(tu::set_log_file(), std::runtime_error);
  EXPECT_EQ(take(), "FATAL Validate Failed: [ofs.is_open()]\n\tfailed to open log file: /nonexistent-dir/x.log\n");
}

}  // namespace
