#include <execinfo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/errors.hpp"
#include "log_capture.hpp"
#include "snark/curve/field.hpp"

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

TEST_F(FailureReportTest, CheckThrowsItsReasonAndLogsItWithTheTrace) {
  tu::opt_trace_level = 10;
  std::vector<int> inputs;
  try {
    TCHECK_LT(1, inputs.size()) << "AndGadget's input size must larger than 1";
    FAIL() << "no throw";
  } catch (const std::logic_error& e) {
    // Callers see why, on one line, without addresses.
    EXPECT_EQ(std::string(e.what()),
              "Check Failed: [1 < inputs.size()] 1 vs. 0, AndGadget's input size must larger than 1");
  }
  const std::string line = take();
  const std::string head =
      "Check Failed: [1 < inputs.size()]\n\t1 vs. 0, AndGadget's input size must larger than 1\n"
      "Stack trace returned ";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  // Frames carry readable names (the program links with -rdynamic).
  EXPECT_NE(line.find("tarvik::utils::details::StackTrace"), std::string::npos) << line;
}

TEST_F(FailureReportTest, EachReportKindHasItsTextsAndExceptionType) {
  const int value = 3;
  const struct {
    const char* name;
    std::function<void()> report;
    bool logic_error;  // else runtime_error
    std::string what;
    std::string line;  // the FATAL line (without its level name)
  } cases[] = {
      {"validate", [&] { TVALIDATE(value % 2 == 0) << "odd " << value; }, false,
       "Validate Failed: [value % 2 == 0] odd 3", "Validate Failed: [value % 2 == 0]\n\todd 3\n"},
      {"validate eq", [&] { TVALIDATE_EQ(value, 4) << "four"; }, false,
       "Validate Failed: [value == 4] 3 vs. 4, four", "Validate Failed: [value == 4]\n\t3 vs. 4, four\n"},
      {"error", [&] { TERROR() << "cannot use " << value; }, false,
       "Error with message: cannot use 3", "Error with message:\n\tcannot use 3\n"},
      // The trailing tab of the head is trimmed from both texts.
      {"plain check", [&] { TCHECK(value == 4); }, true, "Check Failed: [value == 4]",
       "Check Failed: [value == 4]\n"},
      // A message of several lines still gives a one-line reason.
      {"lines", [&] { TCHECK(value == 4) << "first\r\n\tsecond\n"; }, true,
       "Check Failed: [value == 4] first second", "Check Failed: [value == 4]\n\tfirst\r\n\tsecond\n"},
      // Stream state carries across the message's insertions.
      {"manipulators", [&] { TCHECK(false) << std::hex << 255 << " " << 16; }, true,
       "Check Failed: [false] ff 10", "Check Failed: [false]\n\tff 10\n"},
  };
  for (const auto& c : cases) {
    try {
      c.report();
      ADD_FAILURE() << c.name << ": no throw";
    } catch (const std::logic_error& e) {
      EXPECT_TRUE(c.logic_error) << c.name;
      EXPECT_EQ(e.what(), c.what) << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.logic_error) << c.name;
      EXPECT_EQ(e.what(), c.what) << c.name;
    }
    EXPECT_EQ(take(), c.line) << c.name;
  }
}

// Field elements stream as their raw file bytes; a report shows them as
// decimal numbers, in the comparison and in the message.
TEST_F(FailureReportTest, FieldElementsShowAsDecimalNumbers) {
  const std::string largest = "21888242871839275222246405745257275088548364400416034343698204186575808495616";
  const oxel::FieldT root_on_board(largest.c_str()), root_before(5);
  try {
    TVALIDATE_EQ(root_on_board, root_before) << "roots " << oxel::FieldT(258) << " and " << root_before;
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Validate Failed: [root_on_board == root_before] " + largest +
                                         " vs. 5, roots 258 and 5");
  }
  EXPECT_EQ(take(), "Validate Failed: [root_on_board == root_before]\n\t" + largest +
                        " vs. 5, roots 258 and 5\n");
}

// The FATAL line keeps its lines, but bytes that are no UTF-8 are escaped
// there as in the reason.
TEST_F(FailureReportTest, ReportTextsArePrintable) {
  try {
    TVALIDATE(false) << "key \xff\x01\n\tnext \xc3\xa9";
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Validate Failed: [false] key \\xff next \xc3\xa9");
  }
  EXPECT_EQ(take(), "Validate Failed: [false]\n\tkey \\xff\x01\n\tnext \xc3\xa9\n");
}

TEST(OneLine, FoldsControlCharactersAndCapsTheLength) {
  using tu::details::one_line;
  const std::string cap(tu::kMaxReasonLength, 'x');
  const std::string e_acute = "\xc3\xa9";
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\n\t lead and trail \n\n", "lead and trail"},
      {"a\n\tb", "a b"},
      {"a \n b", "a b"},  // no double blank
      {std::string("nul\0bell\x07" "del\x7f" "end", 16), "nul bell del end"},
      {"na\xc3\xafve", "na\xc3\xafve"},  // UTF-8 stays
      // bytes that are no UTF-8 are escaped: the reason may reach an HTTP answer
      {"raw \xff\xfe bytes", "raw \\xff\\xfe bytes"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {cap, cap},
      {cap + "y", cap + " ..."},
      // A two-byte character straddling the limit is dropped whole.
      {std::string(tu::kMaxReasonLength - 1, 'x') + e_acute + "tail",
       std::string(tu::kMaxReasonLength - 1, 'x') + " ..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_line(c.in), c.out) << testing::PrintToString(c.in.substr(0, 40));
  }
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
  EXPECT_THROW(TCHECK(false), std::logic_error);
  const std::string one = take();
  EXPECT_TRUE(std::regex_match(one, std::regex("Check Failed: \\[false\\]\n"
                                               "Stack trace returned 1 entries:\n"
                                               "\\[bt\\] \\(0\\) [^\n]+\n")))
      << one;
  // A huge level is capped: the frame buffer stays small.
  tu::opt_trace_level = 2000000000;
  EXPECT_THROW(TCHECK(false), std::logic_error);
  std::smatch m;
  const std::string many = take();
  ASSERT_TRUE(std::regex_search(many, m, std::regex("returned ([0-9]+) entries")));
  EXPECT_LE(std::stoi(m[1]), tu::kMaxTraceLevel);
  // No trace: the line ends with the message.
  tu::opt_trace_level = 0;
  EXPECT_THROW(TCHECK(false) << "m", std::logic_error);
  EXPECT_EQ(take(), "Check Failed: [false]\n\tm\n");
}

TEST(Demangle, ReplacesOnlyAMangledName) {
  using tu::details::Demangle;
  EXPECT_EQ(Demangle(nullptr, "./prog(_ZN6tarvik5utils7details10StackTraceEv+0x69) [0x1]"),
            "./prog(tarvik::utils::details::StackTrace()+0x69) [0x1]");
  EXPECT_EQ(Demangle(nullptr, "/lib/libc.so.6(+0x2724a) [0x7f]"), "/lib/libc.so.6(+0x2724a) [0x7f]");
  EXPECT_EQ(Demangle(nullptr, "./prog(_Zjunk+0x1) [0x2]"), "./prog(_Zjunk+0x1) [0x2]");
}

// Takes every block the heap can still give under an address-space limit
// of the current size and a little more; the test's own records of them
// live outside the heap.
class HeapExhaustion {
 public:
  // False when the heap still gives memory afterwards.
  bool take_all() {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    {  // what this reads with is freed before the heap is taken
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) limit.rlim_cur = (std::stoull(line.substr(7)) + 4096) << 10;
      }
    }
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
    for (size_t size = size_t(1) << 22; size > 2048; size /= 2) take(size);
    // Every small size: each chunk size has free lists of its own.
    for (size_t size = 2048; size > 0; size -= 8) take(size);
    void* more = std::malloc(1);
    std::free(more);
    return more == nullptr && count_ < kBlocks;
  }
  void give_back() {
    while (count_ > 0) std::free(blocks_[--count_]);
  }

 private:
  void take(size_t size) {
    while (count_ < kBlocks) {
      void* block = std::malloc(size);
      if (block == nullptr) return;
      blocks_[count_++] = block;
    }
  }

  static constexpr size_t kBlocks = size_t(1) << 17;
  void* blocks_[kBlocks];
  size_t count_ = 0;
};

// With no memory left, a failure report still writes its line and throws
// (the failed allocation), a log line in a catch block is written and
// throws nothing, a line longer than what is left is cut, and the stack
// trace still has its frames: the process goes on.
TEST(FailureReportDeathTest, ReportsAndLogLinesNeedNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tarvik_test::log_to_stderr();
        tu::opt_log_name = true;
        tu::opt_trace_level = 10;
        static char long_text[1 << 16];
        std::fill(long_text, long_text + sizeof(long_text) - 1, 'x');
        static HeapExhaustion heap;
        if (!heap.take_all()) std::_Exit(5);
        try {
          TVALIDATE(1 + 1 == 3) << "a report without memory";
        } catch (const std::bad_alloc& e) {
          TLOG(ERROR) << "handled: " << e.what();
        } catch (const std::exception& e) {
          std::cerr << "not the failed allocation: " << e.what() << std::endl;
          std::_Exit(6);
        }
        TLOG(WARNING) << "long: " << long_text;
        void* frames[8];
        const int depth = backtrace(frames, 8);
        heap.give_back();
        std::cerr << (depth > 1 ? "trace" : "no trace") << "\nend" << std::endl;
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      tarvik_test::literal("FATAL Validate Failed: [1 + 1 == 3]\n\ta report without memory\n") +
          "ERROR handled: std::bad_alloc\nWARNING long: x+\ntrace\nend\n$");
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
