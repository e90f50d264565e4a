// Failure reports: the one way this system reports broken invariants and
// rejected input. Each report writes one FATAL log line with the condition,
// the compared values and the message, then throws or ends the process.
//
//   TCHECK(cond) << msg;          Check: throws std::logic_error
//   TCHECK_EQ(a, b) << msg;       (also _NE, _LT, _LE, _GT, _GE)
//   TVALIDATE(cond) << msg;       Validate: throws std::runtime_error
//   TVALIDATE_EQ(a, b) << msg;    (also _NE, _LT, _LE, _GT, _GE)
//   TERROR() << msg;              error report: always throws std::runtime_error
//   TASSERT(cond) << msg;         Assert: exit status 1, nothing thrown
//   TASSERT_EQ(a, b) << msg;      (also _NE, _LT, _LE, _GT, _GE)
//
// The exception text is the report's text on one line (control characters
// become single blanks, bytes that are no UTF-8 "\xHH" escapes), e.g.
// "Validate Failed: [a == b] 1 vs. 2, message", so that callers see why; the
// stack trace goes only into the FATAL line. Values with an as_bigint()
// member (field elements, whose stream form is raw bytes) are written as
// their decimal number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace tarvik {
namespace utils {

// Number of frames a stack trace may hold; 0 or less means no trace.
extern int32_t opt_trace_level;

// Frame buffers never grow beyond this, whatever gdb-trace-level says.
constexpr int32_t kMaxTraceLevel = 256;

// Longest exception text of a report; it may end up in an HTTP header.
constexpr size_t kMaxReasonLength = 2048;

namespace details {

// The text as one line: each run of control characters (with the blanks
// after it) becomes one blank, a byte that is no part of a UTF-8 character
// becomes "\xHH", blanks at either end go, and a text above
// kMaxReasonLength bytes is cut (at a character boundary) and ends in " ...".
std::string one_line(const std::string& text);

// The text with each byte that is no part of a UTF-8 character as "\xHH";
// everything else, line breaks too, unchanged.
std::string printable_lines(const std::string& text);

template <typename T, typename = void>
struct has_as_bigint : std::false_type {};
template <typename T>
struct has_as_bigint<T, std::void_t<decltype(std::declval<const T&>().as_bigint())>>
    : std::true_type {};

// Writes a value of a report: a field element as its decimal number (its own
// stream form is its raw bytes, as key files hold it), anything else as its
// stream form.
template <typename T>
void show(std::ostream& os, const T& value) {
  if constexpr (has_as_bigint<T>::value) {
    os << value.as_bigint();
  } else {
    os << value;
  }
}

// The trace text of the calling thread.
std::string StackTrace();

// One trace line with its mangled symbol name (from "_Z" up to a blank or
// "+") replaced by the readable form; otherwise the line unchanged.
std::string Demangle(void* frame, const char* symbol_line);

// Holds the FATAL line of a report, created without any level test (and
// without the heap: a report may be about memory running out).
class _LogHelper {
 public:
  _LogHelper(const char* file, int line);
  std::ostream& stream() { return log_->stream(); }

 protected:
  // Writes the FATAL line now.
  void flush_line() { log_.reset(); }

 private:
  std::optional<Log> log_;
};

// Which exception a throwing report raises.
enum class ReportKind { Check, Validate };

// Check (std::logic_error) and Validate / error report (std::runtime_error).
class LogThrow : public _LogHelper {
 public:
  LogThrow(const char* file, int line, ReportKind kind, const char* head,
           const std::string& comparison = std::string());
  LogThrow& self() { return *this; }
  template <typename T>
  LogThrow& operator<<(const T& value) {
    details::show(text_, value);
    return *this;
  }
  LogThrow& operator<<(std::ostream& (*manip)(std::ostream&)) {
    text_ << manip;
    return *this;
  }
  // Writes the FATAL line (the text, then the trace), then throws with the
  // text on one line. Without memory for those texts it writes the text as
  // it was given and throws the std::bad_alloc.
  [[noreturn]] void raise();

 private:
  ReportKind kind_;
  LineBuffer buffer_;
  std::ostream text_;  // head, comparison and message, in buffer_
};

using LogFatal = LogThrow;  // the Check report
using LogError = LogThrow;  // the Validate and error reports

// Assert and exit reports: write the FATAL line, then end the process.
class LogExit : public _LogHelper {
 public:
  LogExit(const char* file, int line, const char* head, int status,
          const std::string& comparison = std::string());
  LogExit& self() { return *this; }
  template <typename T>
  LogExit& operator<<(const T& value) {
    details::show(stream(), value);
    return *this;
  }
  LogExit& operator<<(std::ostream& (*manip)(std::ostream&)) {
    stream() << manip;
    return *this;
  }
  [[noreturn]] void raise();

 private:
  int status_;
};

// Ends a report once its whole message has been streamed in.
struct ReportRaise {
  [[noreturn]] void operator&(LogThrow& report) const { report.raise(); }
  [[noreturn]] void operator&(LogExit& report) const { report.raise(); }
};

// Integer comparisons by value, so that -1 < 2u holds.
template <typename A, typename B>
constexpr bool both_integers_v =
    std::is_integral<A>::value && std::is_integral<B>::value &&
    !std::is_same<A, bool>::value && !std::is_same<B, bool>::value;

template <typename A, typename B>
constexpr bool cmp_less(const A& a, const B& b) {
  if constexpr (both_integers_v<A, B>) {
    if constexpr (std::is_signed<A>::value == std::is_signed<B>::value) {
      return a < b;
    } else if constexpr (std::is_signed<A>::value) {
      return a < 0 || static_cast<std::make_unsigned_t<A>>(a) < b;
    } else {
      return b >= 0 && a < static_cast<std::make_unsigned_t<B>>(b);
    }
  } else {
    return a < b;
  }
}

template <typename A, typename B>
constexpr bool cmp_equal(const A& a, const B& b) {
  if constexpr (both_integers_v<A, B>) {
    if constexpr (std::is_signed<A>::value == std::is_signed<B>::value) {
      return a == b;
    } else if constexpr (std::is_signed<A>::value) {
      return a >= 0 && static_cast<std::make_unsigned_t<A>>(a) == b;
    } else {
      return b >= 0 && a == static_cast<std::make_unsigned_t<B>>(b);
    }
  } else {
    return a == b;
  }
}

struct OpEQ { template <class A, class B> static bool ok(const A& a, const B& b) { return cmp_equal(a, b); } };
struct OpNE { template <class A, class B> static bool ok(const A& a, const B& b) { return !cmp_equal(a, b); } };
struct OpLT { template <class A, class B> static bool ok(const A& a, const B& b) { return cmp_less(a, b); } };
struct OpLE { template <class A, class B> static bool ok(const A& a, const B& b) { return !cmp_less(b, a); } };
struct OpGT { template <class A, class B> static bool ok(const A& a, const B& b) { return cmp_less(b, a); } };
struct OpGE { template <class A, class B> static bool ok(const A& a, const B& b) { return !cmp_less(a, b); } };

// Null when the comparison holds; otherwise "<a> vs. <b>, ".
template <typename Op, typename A, typename B>
std::unique_ptr<std::string> compare(const A& a, const B& b) {
  if (Op::ok(a, b)) return nullptr;
  std::ostringstream os;
  details::show(os, a);
  os << " vs. ";
  details::show(os, b);
  os << ", ";
  return std::make_unique<std::string>(os.str());
}

}  // namespace details
}  // namespace utils
}  // namespace tarvik

#define TREPORT_THROW_(kind, head, ...)                                              \
  ::tarvik::utils::details::ReportRaise() &                                          \
      ::tarvik::utils::details::LogThrow(__FILE__, __LINE__,                         \
                                         ::tarvik::utils::details::ReportKind::kind, \
                                         head, ##__VA_ARGS__)                        \
          .self()

#define TREPORT_EXIT_(head, status, ...)                                               \
  ::tarvik::utils::details::ReportRaise() &                                            \
      ::tarvik::utils::details::LogExit(__FILE__, __LINE__, head, status, ##__VA_ARGS__) \
          .self()

#define TCHECK(cond) \
  (cond) ? (void)0 : TREPORT_THROW_(Check, "Check Failed: [" #cond "]\n\t")
#define TVALIDATE(cond) \
  (cond) ? (void)0 : TREPORT_THROW_(Validate, "Validate Failed: [" #cond "]\n\t")
#define TERROR() TREPORT_THROW_(Validate, "Error with message:\n\t")
#define TASSERT(cond) (cond) ? (void)0 : TREPORT_EXIT_("Assert Failed:\n\t", 1)
// The exit report of the command-line parser.
#define TEXIT_WITH_MESSAGE() TREPORT_EXIT_("Exit with message:\n\t", 1)

#define TCOMPARE_THROW_(kind, head, Op, op, a, b)                                   \
  while (auto tarvik_cmp_ = ::tarvik::utils::details::compare<                      \
             ::tarvik::utils::details::Op>((a), (b)))                               \
  TREPORT_THROW_(kind, head #a " " #op " " #b "]\n\t", *tarvik_cmp_)

#define TCHECK_EQ(a, b) TCOMPARE_THROW_(Check, "Check Failed: [", OpEQ, ==, a, b)
#define TCHECK_NE(a, b) TCOMPARE_THROW_(Check, "Check Failed: [", OpNE, !=, a, b)
#define TCHECK_LT(a, b) TCOMPARE_THROW_(Check, "Check Failed: [", OpLT, <, a, b)
#define TCHECK_LE(a, b) TCOMPARE_THROW_(Check, "Check Failed: [", OpLE, <=, a, b)
#define TCHECK_GT(a, b) TCOMPARE_THROW_(Check, "Check Failed: [", OpGT, >, a, b)
#define TCHECK_GE(a, b) TCOMPARE_THROW_(Check, "Check Failed: [", OpGE, >=, a, b)

#define TVALIDATE_EQ(a, b) TCOMPARE_THROW_(Validate, "Validate Failed: [", OpEQ, ==, a, b)
#define TVALIDATE_NE(a, b) TCOMPARE_THROW_(Validate, "Validate Failed: [", OpNE, !=, a, b)
#define TVALIDATE_LT(a, b) TCOMPARE_THROW_(Validate, "Validate Failed: [", OpLT, <, a, b)
#define TVALIDATE_LE(a, b) TCOMPARE_THROW_(Validate, "Validate Failed: [", OpLE, <=, a, b)
#define TVALIDATE_GT(a, b) TCOMPARE_THROW_(Validate, "Validate Failed: [", OpGT, >, a, b)
#define TVALIDATE_GE(a, b) TCOMPARE_THROW_(Validate, "Validate Failed: [", OpGE, >=, a, b)

#define TCOMPARE_EXIT_(Op, op, a, b)                                   \
  while (auto tarvik_cmp_ = ::tarvik::utils::details::compare<         \
             ::tarvik::utils::details::Op>((a), (b)))                  \
  TREPORT_EXIT_("Assert Failed:\n\t", 1, *tarvik_cmp_)

#define TASSERT_EQ(a, b) TCOMPARE_EXIT_(OpEQ, ==, a, b)
#define TASSERT_NE(a, b) TCOMPARE_EXIT_(OpNE, !=, a, b)
#define TASSERT_LT(a, b) TCOMPARE_EXIT_(OpLT, <, a, b)
#define TASSERT_LE(a, b) TCOMPARE_EXIT_(OpLE, <=, a, b)
#define TASSERT_GT(a, b) TCOMPARE_EXIT_(OpGT, >, a, b)
#define TASSERT_GE(a, b) TCOMPARE_EXIT_(OpGE, >=, a, b)
