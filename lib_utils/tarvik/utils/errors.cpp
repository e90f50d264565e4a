#include "lib_utils/tarvik/utils/errors.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tarvik {
namespace utils {

int32_t opt_trace_level = 10;

namespace details {

std::string StackTrace() {
  if (opt_trace_level <= 0) return "No stack trace";
  const int capacity = std::min(opt_trace_level, kMaxTraceLevel);
  std::vector<void*> frames(static_cast<size_t>(capacity), nullptr);
  const int n = backtrace(frames.data(), capacity);
  std::string text = "Stack trace returned " + std::to_string(n) + " entries:\n";
  char** symbols = backtrace_symbols(frames.data(), n);
  if (symbols != nullptr) {
    for (int i = 0; i < n; ++i) {
      text += "[bt] (" + std::to_string(i) + ") " + Demangle(frames[i], symbols[i]) + "\n";
    }
    std::free(symbols);
  }
  return text;
}

std::string Demangle(void* /*frame*/, const char* symbol_line) {
  const std::string line(symbol_line);
  const size_t start = line.find("_Z");
  if (start == std::string::npos) return line;
  const size_t end = line.find_first_of(" +", start);
  if (end == std::string::npos) return line;  // not a platform symbol line
  const std::string mangled = line.substr(start, end - start);
  int status = -1;
  char* readable = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  std::string result = line;
  if (status == 0 && readable != nullptr && readable[0] != '\0') {
    result = line.substr(0, start) + readable + line.substr(end);
  }
  std::free(readable);
  return result;
}

_LogHelper::_LogHelper(const char* file, int line) : log_(new Log(file, line, 0)) {}

LogThrow::LogThrow(const char* file, int line, ReportKind kind, const char* head,
                   const std::string& comparison)
    : _LogHelper(file, line), kind_(kind) {
  stream() << head << comparison;
}

void LogThrow::raise() {
  flush_line();
  what_ << "\n\n" << StackTrace() << "\n";
  if (kind_ == ReportKind::Check) throw std::logic_error(what_.str());
  throw std::runtime_error(what_.str());
}

LogExit::LogExit(const char* file, int line, const char* head, int status,
                 const std::string& comparison)
    : _LogHelper(file, line), status_(status) {
  stream() << head << comparison;
}

void LogExit::raise() {
  flush_line();
  std::exit(status_);
}

}  // namespace details
}  // namespace utils
}  // namespace tarvik
