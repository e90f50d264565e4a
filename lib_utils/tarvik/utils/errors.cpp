#include "lib_utils/tarvik/utils/errors.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace tarvik {
namespace utils {

int32_t opt_trace_level = 10;

namespace {

// glibc loads its unwinder (libgcc_s) on the first backtrace(); a load that
// fails then, when the address space is used up, can end the process with
// "libgcc_s.so.1 must be installed for unwinding to work" instead of a
// report. The first call is made here, while the program starts.
[[maybe_unused]] const int unwinder_loaded = [] {
  void* frame[1];
  return backtrace(frame, 1);
}();

// One frame as backtrace_symbols writes it, "module(symbol+0xoff) [0xaddr]",
// made with dladdr in the caller's buffer: backtrace_symbols needs the heap.
void frame_line(void* frame, char* out, size_t size) {
  Dl_info info{};
  if (dladdr(frame, &info) == 0 || info.dli_fname == nullptr) {
    std::snprintf(out, size, "[%p]", frame);
    return;
  }
  const char* symbol = info.dli_sname != nullptr ? info.dli_sname : "";
  const char* base = static_cast<const char*>(info.dli_sname != nullptr ? info.dli_saddr : info.dli_fbase);
  const char* at = static_cast<const char*>(frame);
  const bool before = at < base;
  const unsigned long offset = static_cast<unsigned long>(before ? base - at : at - base);
  std::snprintf(out, size, "%s(%s%c0x%lx) [%p]", info.dli_fname, symbol, before ? '-' : '+', offset, frame);
}

}  // namespace

namespace details {

std::string StackTrace() {
  if (opt_trace_level <= 0) return "No stack trace";
  const int capacity = std::min(opt_trace_level, kMaxTraceLevel);
  void* frames[kMaxTraceLevel];
  const int n = backtrace(frames, capacity);
  std::string text;
  try {
    text = "Stack trace returned " + std::to_string(n) + " entries:\n";
    char line[1024];
    for (int i = 0; i < n; ++i) {
      frame_line(frames[i], line, sizeof(line));
      text += "[bt] (" + std::to_string(i) + ") " + Demangle(frames[i], line) + "\n";
    }
  } catch (const std::bad_alloc&) {
    // The trace ends where memory ran out; the report goes on without the rest.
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
  const std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status == 0 && readable != nullptr && readable.get()[0] != '\0') {
    return line.substr(0, start) + readable.get() + line.substr(end);
  }
  return line;
}

_LogHelper::_LogHelper(const char* file, int line) { log_.emplace(file, line, 0); }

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
    : _LogHelper(file, line), kind_(kind), text_(&buffer_) {
  text_ << head << comparison;
}

void LogThrow::raise() {
  std::string reason;
  try {
    const std::string text = printable_lines(std::string(buffer_.begin(), buffer_.end()));
    reason = one_line(text);
    if (opt_trace_level > 0) {
      const std::string trace = StackTrace();
      // The trace starts on the line after the message's last visible character.
      const size_t visible = text.find_last_not_of(" \t\r\n") + 1;
      stream().write(text.data(), static_cast<std::streamsize>(visible));
      stream() << "\n" << trace;
    } else {
      stream() << text;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the texts: the line gets the report as it was given, and
    // the caller the failed allocation. Neither write needs memory.
    stream().write(buffer_.begin(), buffer_.end() - buffer_.begin());
    flush_line();
    throw;
  }
  flush_line();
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
