// Levelled, coloured, time-stamped log lines.
//
//   TLOG(INFO) << "Server listen at " << host;
//
// The level is tested at the call site, so a suppressed statement evaluates
// none of its message operands. A line is built in memory and written whole,
// under one process-wide mutex, to standard output or to the log file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

namespace tarvik {
namespace utils {

struct LogInfo {
  int32_t level;
  const char* name;  // null marks the end of the table
  const char* color_start;
  const char* color_end;
};

// FATAL 0, ERROR 1, WARNING 2, NOTICE 3, INFO 4, DEBUG 5, then the end marker.
extern const LogInfo log_infos[7];

// Level numbers as used by TLOG(NAME).
constexpr int32_t log_level_FATAL = 0;
constexpr int32_t log_level_ERROR = 1;
constexpr int32_t log_level_WARNING = 2;
constexpr int32_t log_level_NOTICE = 3;
constexpr int32_t log_level_INFO = 4;
constexpr int32_t log_level_DEBUG = 5;

// Settings, written while the command line is parsed at start-up.
extern int32_t opt_log_level;
extern bool opt_log_time;
extern bool opt_log_name;
extern bool opt_log_src;
extern bool opt_log_color;
extern std::string opt_log_file;
extern std::ostream* opt_log_stream;
extern const char* opt_log_time_formater;

// Current local time formatted with strftime into a per-thread buffer.
std::string tktime_str(const char* format);

// Sets opt_log_level from a level name (case-sensitive); Validate report if unknown.
void set_log_level(const std::string& name);

// Name of the table entry for opt_log_level ("FATAL" for an unknown number).
std::string log_level_name();

// Opens opt_log_file (truncating it) and sends all later lines there.
void set_log_file();

namespace details {

extern std::mutex log_mutex;

// The text of one line, read where it lies: in the object itself while it
// is short, then on the heap. Text that finds no memory to grow into is
// refused (the stream writing it sets its badbit and drops the rest), so the
// text so far stays whole.
class LineBuffer : public std::streambuf {
 public:
  LineBuffer() { setp(inline_, inline_ + sizeof(inline_)); }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  const char* begin() const { return pbase(); }
  const char* end() const { return pptr(); }

 protected:
  int_type overflow(int_type c) override;

 private:
  char inline_[256];
  std::string heap_;
};

// One log line: the columns are written by the constructor, the message by
// the caller, and the destructor trims the text and writes it under log_mutex.
// Neither throws: a line is often written where a failure is handled (in a
// catch block, in a destructor), and memory may be what failed. Text that
// does not fit in the memory there is left out of the line (the stream drops
// it, as any output stream does on a failed write); the rest is written.
class Log {
 public:
  Log(const char* file, int line, int level);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  LineBuffer buffer_;
  std::ostream stream_;
  const LogInfo& info_;
};

// Lets a streamed log statement stand as the void branch of a conditional.
struct LogVoidify {
  void operator&(std::ostream&) const {}
};

}  // namespace details
}  // namespace utils
}  // namespace tarvik

#define TLOG_AT_(level)                                          \
  !(::tarvik::utils::opt_log_level >= (level))                   \
      ? (void)0                                                  \
      : ::tarvik::utils::details::LogVoidify() &                 \
            ::tarvik::utils::details::Log(__FILE__, __LINE__, (level)).stream()

// TLOG(FATAL|ERROR|WARNING|NOTICE|INFO|DEBUG) << ...;
#define TLOG(LEVEL) TLOG_AT_(::tarvik::utils::log_level_##LEVEL)

// Log at a numeric level (an unknown number is written as a FATAL line).
#define TLOG_LEVEL(level) TLOG_AT_(static_cast<int32_t>(level))

#include "lib_utils/tarvik/utils/errors.hpp"
