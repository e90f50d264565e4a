#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/errors.hpp"
#include "log_capture.hpp"

namespace {

using tarvik_test::LogCapture;
namespace tu = tarvik::utils;

class FailureReportTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    tu::opt_log_name = false;
  }
};

TEST_F(FailureReportTest, CheckLogsConditionValuesAndMessageThenThrowsLogicError) {
  std::vector<int> inputs;
  try {
    TCHECK_LT(1, inputs.size()) << "AndGadget's input size must larger than 1";
    FAIL() << "no throw";
  } catch (const std::logic_error& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("\n\nStack trace returned ", 0), 0u);
    EXPECT_EQ(what.back(), '\n');
    // Frames carry readable names (the program links with -rdynamic).
    EXPECT_NE(what.find("tarvik::utils::details::StackTrace"), std::string::npos) << what;
    EXPECT_EQ(what.find("AndGadget"), std::string::npos);  // the message stays in the log
  }
  EXPECT_EQ(take(), "Check Failed: [1 < inputs.size()]\n\t1 vs. 0, AndGadget's input size must larger than 1\n");
}

TEST_F(FailureReportTest, EachReportKindHasItsTextAndExceptionType) {
  tu::opt_trace_level = 0;
  const std::string no_trace = "\n\nNo stack trace\n";
  int value = 3;
  try {
    TVALIDATE(value % 2 == 0) << "odd " << value;
    FAIL();
  } catch (const std::logic_error&) {
    FAIL() << "Validate must not be a logic_error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), no_trace);
  }
  EXPECT_EQ(take(), "Validate Failed: [value % 2 == 0]\n\todd 3\n");

  EXPECT_THROW(TVALIDATE_EQ(value, 4) << "four", std::runtime_error);
  EXPECT_EQ(take(), "Validate Failed: [value == 4]\n\t3 vs. 4, four\n");

  EXPECT_THROW(TERROR() << "cannot use " << value, std::runtime_error);
  EXPECT_EQ(take(), "Error with message:\n\tcannot use 3\n");

  EXPECT_THROW(TCHECK(value == 4), std::logic_error);
  EXPECT_EQ(take(), "Check Failed: [value == 4]\n");  // the trailing tab is trimmed
}

TEST_F(FailureReportTest, ComparingFormsHoldAndFailAsTheirOperatorSays) {
  const struct {
    bool holds;
    std::function<void()> report;
  } cases[] = {
      {true, [] { TCHECK_EQ(2, 2); }},   {false, [] { TCHECK_EQ(2, 3); }},
      {true, [] { TCHECK_NE(2, 3); }},   {false, [] { TCHECK_NE(2, 2); }},
      {true, [] { TCHECK_LT(2, 3); }},   {false, [] { TCHECK_LT(3, 3); }},
      {true, [] { TCHECK_LE(3, 3); }},   {false, [] { TCHECK_LE(4, 3); }},
      {true, [] { TCHECK_GT(4, 3); }},   {false, [] { TCHECK_GT(3, 3); }},
      {true, [] { TCHECK_GE(3, 3); }},   {false, [] { TCHECK_GE(2, 3); }},
      // Mixed signedness compares values, not converted bit patterns.
      {true, [] { TCHECK_LT(-1, 0u); }}, {false, [] { TCHECK_GE(-1, 0u); }},
      {true, [] { TVALIDATE_LE(std::string("a"), "b"); }},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    if (cases[i].holds) {
      EXPECT_NO_THROW(cases[i].report()) << i;
    } else {
      EXPECT_THROW(cases[i].report(), std::logic_error) << i;
    }
  }
}

TEST_F(FailureReportTest, OperandsAreEvaluatedOnceAndReportsNestInIfElse) {
  int calls = 0;
  auto next = [&calls] { return ++calls; };
  TCHECK_EQ(next(), 1) << "once";
  EXPECT_EQ(calls, 1);
  bool reached_else = false;
  if (calls == 0)
    TCHECK(false) << "never";
  else
    reached_else = true;
  EXPECT_TRUE(reached_else);
}

TEST_F(FailureReportTest, TraceDepthFollowsGdbTraceLevel) {
  tu::opt_trace_level = 1;
  try {
    TCHECK(false);
  } catch (const std::logic_error& e) {
    EXPECT_TRUE(std::regex_match(e.what(), std::regex("\n\nStack trace returned 1 entries:\n"
                                                      "\\[bt\\] \\(0\\) [^\n]+\n\n")))
        << e.what();
  }
  // A huge level is capped: the frame buffer stays small.
  tu::opt_trace_level = 2000000000;
  try {
    TCHECK(false);
  } catch (const std::logic_error& e) {
    std::smatch m;
    const std::string what = e.what();
    ASSERT_TRUE(std::regex_search(what, m, std::regex("returned ([0-9]+) entries")));
    EXPECT_LE(std::stoi(m[1]), tu::kMaxTraceLevel);
  }
}

TEST(Demangle, ReplacesOnlyAMangledName) {
  using tu::details::Demangle;
  EXPECT_EQ(Demangle(nullptr, "./prog(_ZN6tarvik5utils7details10StackTraceEv+0x69) [0x1]"),
            "./prog(tarvik::utils::details::StackTrace()+0x69) [0x1]");
  EXPECT_EQ(Demangle(nullptr, "/lib/libc.so.6(+0x2724a) [0x7f]"), "/lib/libc.so.6(+0x2724a) [0x7f]");
  EXPECT_EQ(Demangle(nullptr, "./prog(_Zjunk+0x1) [0x2]"), "./prog(_Zjunk+0x1) [0x2]");
}

TEST(AssertReport, WritesItsLineAndExitsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        TASSERT_EQ(1, 2) << "boom";
      },
      ::testing::ExitedWithCode(1), tarvik_test::literal("FATAL Assert Failed:\n\t1 vs. 2, boom"));
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        TASSERT(1 > 2) << "plain";
      },
      ::testing::ExitedWithCode(1), tarvik_test::literal("FATAL Assert Failed:\n\tplain"));
}

}  // namespace
