/*
 * Holds the logger's global options and its table of levels, and registers them as the "logs"
 * option group during static initialization. Each message is a Log object: its constructor writes
 * the prefix (color, time, level name, source) into a LineBuffer, which grows on the heap. Its
 * destructor trims the text and writes it under log_mutex to opt_log_stream, followed by the color
 * reset and a flushed newline. --log-level maps names through log_infos, and --log-file reopens
 * one static file stream that replaces standard output.
 */
#include "lib_utils/tarvik/utils/logging.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <new>

#include "lib_utils/tarvik/utils/option.hpp"
#include "lib_utils/tarvik/utils/registry.hpp"
#include "lib_utils/tarvik/utils/string_utils.hpp"

namespace tarvik {
namespace utils {

#define TARVIK_ESC "\x1b"
// The null name ends the table, and every loop over it stops there. Entry 0 (FATAL) is the
// fallback for an unknown level.
const LogInfo log_infos[7] = {
    {0, "FATAL", TARVIK_ESC "[30;48;5;196m", TARVIK_ESC "[0m"},
    {1, "ERROR", TARVIK_ESC "[38;5;196m", TARVIK_ESC "[0m"},
    {2, "WARNING", TARVIK_ESC "[38;5;11m", TARVIK_ESC "[0m"},
    {3, "NOTICE", TARVIK_ESC "[38;5;14m", TARVIK_ESC "[0m"},
    {4, "INFO", TARVIK_ESC "[38;5;47m", TARVIK_ESC "[0m"},
    {5, "DEBUG", TARVIK_ESC "[38;5;12m", TARVIK_ESC "[0m"},
    {-1, nullptr, nullptr, nullptr},
};
#undef TARVIK_ESC

int32_t opt_log_level = log_level_INFO;
bool opt_log_time = true;
bool opt_log_name = true;
bool opt_log_src = false;
bool opt_log_color = true;
std::string opt_log_file;
std::ostream* opt_log_stream = &std::cout;
const char* opt_log_time_formater = "%A %H:%M:%S %Y-%m-%d";

// If the formatted time does not fit in 80 bytes, strftime returns 0 and the result is empty.
std::string tktime_str(const char* format) {
  thread_local char buffer[80];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  size_t n = std::strftime(buffer, sizeof(buffer), format, &local);
  return std::string(buffer, n);
}

static const LogInfo* find_log_info(const std::string& name) {
  for (const LogInfo* info = log_infos; info->name != nullptr; ++info) {
    if (name == info->name) return info;
  }
  return nullptr;
}

void set_log_level(const std::string& name) {
  // The match is exact, so "info" finds no entry.
  const LogInfo* info = find_log_info(name);
  TVALIDATE(info) << "Error log level: " << name;
  opt_log_level = info->level;
}

std::string log_level_name() {
  for (const LogInfo* info = log_infos; info->name != nullptr; ++info) {
    if (info->level == opt_log_level) return info->name;
  }
  // A level that is not in the table is reported as "FATAL".
  return log_infos[0].name;
}

void set_log_file() {
  static std::ofstream ofs;  // lives until the process ends
  if (ofs.is_open()) {
    // Until the new file is open, lines (and a report that it failed) go
    // to standard output rather than into a closed stream.
    if (opt_log_stream == &ofs) opt_log_stream = &std::cout;
    ofs.close();
  }
  TVALIDATE(!opt_log_file.empty()) << "Option --log-file is not set";
  // The file is truncated, so each call starts it empty.
  ofs.open(opt_log_file, std::ios::out | std::ios::trunc);
  TVALIDATE(ofs.is_open()) << "failed to open log file: " << opt_log_file;
  opt_log_stream = &ofs;
}

namespace details {

std::mutex log_mutex;

// An unknown level gets the FATAL entry. The Log constructor notices the mismatch by comparing the
// levels.
static const LogInfo& find_log_info(int level) {
  for (const LogInfo* info = log_infos; info->name != nullptr; ++info) {
    if (info->level == level) return *info;
  }
  return log_infos[0];
}

// Called when the put area is full. The buffer is regrown to twice its capacity, at least 1024
// bytes (a full 1024 becomes 2048), and the used bytes are copied across. The pending char is then
// stored after them. If allocation fails, eof is returned, the stream reports failure and the rest
// of the message is dropped.
LineBuffer::int_type LineBuffer::overflow(int_type c) {
  // eof means there is no character to store; not_eof reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const size_t used = static_cast<size_t>(pptr() - pbase());
  try {
    std::string grown(std::max<size_t>(2 * static_cast<size_t>(epptr() - pbase()), 1024), '\0');
    std::memcpy(&grown[0], pbase(), used);
    heap_.swap(grown);
  } catch (const std::bad_alloc&) {
    return traits_type::eof();
  }
  setp(&heap_[0], &heap_[0] + heap_.size());
  pbump(static_cast<int>(used));
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

Log::Log(const char* file, int line, int level)
    : stream_(&buffer_), info_(find_log_info(level)) {
  if (info_.level != level) {
    stream_ << "Unrecognized log priority:" << level
            << ", trace back into FATAL with output: \n";
  }
  if (opt_log_color) stream_ << info_.color_start;
  if (opt_log_time) {
    // Formatted on the stack: the time column needs no memory.
    char time[80];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const size_t n = std::strftime(time, sizeof(time), opt_log_time_formater, &local);
    stream_ << "[";
    stream_.write(time, static_cast<std::streamsize>(n));
    stream_ << "] ";
  }
  if (opt_log_name) stream_ << std::setw(8) << std::right << info_.name << " ";
  // Only FATAL and ERROR (levels 0 and 1) get the file and line.
  if (opt_log_src && level <= log_level_ERROR) {
    stream_ << "[" << file << ":" << line << "] ";
  }
}

Log::~Log() {
  // Trimmed where the text lies: writing a line takes no memory.
  const char* begin = buffer_.begin();
  const char* end = buffer_.end();
  const auto blank = tarvik::string::_default_char_validator;
  while (begin != end && blank(*begin)) ++begin;
  while (end != begin && blank(end[-1])) --end;
  try {
    // Lines from different threads are written one whole line at a time.
    std::lock_guard<std::mutex> lock(log_mutex);
    std::ostream& out = *opt_log_stream;
    out.write(begin, end - begin);
    if (opt_log_color) out << info_.color_end;
    // Flushed at once: a process that is killed or crashes keeps every line.
    out << "\n" << std::flush;
  } catch (...) {
    // A lock that fails, or a stream set to throw: the line is lost, the
    // caller goes on.
  }
}

}  // namespace details

namespace {

// The options of group "logs". They live in this unit (rather than beside
// opt_trace_level in the failure reports) because every program links it.
bool register_log_options() {
  auto& registry = Registry<OptionalArgInfo>::Get();

  auto& trace = registry.__REGISTER__("gdb-trace-level", "gdb-trace-level").bind_var(opt_trace_level);
  trace.group = "logs";
  trace.show_default = true;
  trace.desc = "Set gdb trace level when encounter error";
  trace.value_name = "L";

  auto& level = registry.__REGISTER__("log-level", "log-level");
  // The value goes through set_log_level, so a name outside the table is refused rather than
  // stored.
  level.set_var_func = [](const std::string& value) { set_log_level(value); };
  level.show_var_func = [] { return log_level_name(); };
  // The allowed values are the table's names in order, from FATAL to DEBUG.
  for (const LogInfo* info = log_infos; info->name != nullptr; ++info) {
    std::ostringstream os;
    os << info->name;
    level.opt_vals.push_back(os.str());
  }
  level.desc = "Log level for print verbosity, case sensitive";
  level.group = "logs";
  level.show_default = true;

  struct BoolOption {
    const char* name;
    bool* var;
    const char* desc;
  };
  const BoolOption bool_options[] = {
      {"log-time", &opt_log_time, "Whether to print datetime when logging"},
      {"log-name", &opt_log_name, "Whether to print log level name"},
      {"log-source", &opt_log_src, "Whether to print file&line when logging"},
      {"log-color", &opt_log_color, "Whether to enable colorize printer"},
  };
  // Each flag is registered the same way: bound to its variable, in group "logs", with its default
  // shown.
  for (const BoolOption& entry : bool_options) {
    auto& option = registry.__REGISTER__(entry.name, entry.name).bind_var(*entry.var);
    option.desc = entry.desc;
    option.group = "logs";
    option.show_default = true;
  }

  auto& file = registry.__REGISTER__("log-file", "log-file").bind_var(opt_log_file);
  // The action opens the file named by opt_log_file, so it relies on that variable holding the
  // path when it runs.
  file.action = set_log_file;
  file.desc = "Redirect output to log file";
  file.group = "logs";
  file.value_name = "FILE";
  return true;
}

// Runs during this unit's static initialization, before main; the bool only gives the call a place
// to run.
const bool log_options_registered = register_log_options();

}  // namespace
}  // namespace utils
}  // namespace tarvik
