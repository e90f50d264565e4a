#include "lib_utils/tarvik/utils/errors.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "lib_utils/tarvik/utils/log_excerpt.hpp"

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

std::string one_line(const std::string& text) {
  std::string line;
  line.reserve(std::min(text.size(), kMaxReasonLength + 4));
  bool gap = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      gap = true;
      continue;
    }
    if (gap && c == ' ') continue;  // blanks next to a line break fold with it
    if (gap && !line.empty() && line.back() != ' ') line += ' ';
    gap = false;
    const size_t length = tarvik::string::utf8_char_length(text, i);
    if (length == 0) {
      tarvik::string::append_hex_escape(line, byte);
    } else {
      line.append(text, i, length);
      i += length - 1;
    }
    if (line.size() > kMaxReasonLength) break;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() > kMaxReasonLength) {
    size_t cut = kMaxReasonLength;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += " ...";
  }
  return line;
}

std::string printable_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  tarvik::string::append_escaped(out, text, text.size(), tarvik::string::Escape::none);
  return out;
}

LogThrow::LogThrow(const char* file, int line, ReportKind kind, const char* head,
                   const std::string& comparison)
    : _LogHelper(file, line), kind_(kind) {
  text_ << head << comparison;
}

void LogThrow::raise() {
  const std::string text = printable_lines(text_.str());
  if (opt_trace_level > 0) {
    // The trace starts on the line after the message's last visible character.
    stream() << text.substr(0, text.find_last_not_of(" \t\r\n") + 1) << "\n" << StackTrace();
  } else {
    stream() << text;
  }
  flush_line();
  const std::string reason = one_line(text);
  if (kind_ == ReportKind::Check) throw std::logic_error(reason);
  throw std::runtime_error(reason);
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
