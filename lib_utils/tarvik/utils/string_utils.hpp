// Small text helpers shared by the log line, the option handlers and the help.
#pragma once

#include <cctype>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace string {

// White space as the C library classifies it in the C locale; bytes 0x80 and
// above are never white space. A capture-less lambda is constant-initialised,
// so it is usable while other static objects are still being built.
static constexpr auto _default_char_validator = [](char c) {
  const int code = static_cast<int>(c);
  return code >= 0 && std::isspace(code) != 0;
};

// `text` repeated `count` times.
std::string duplicate(const std::string& text, uint64_t count);

// The items with `separator` between neighbours.
std::string join(const std::vector<std::string>& items, const std::string& separator);

// Decimal text as an output stream writes it.
template <typename T>
std::string to_string(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

// `text` without the characters of `char_class` at both ends.
std::string trim(const std::string& text,
                 const std::function<bool(char)>& char_class = _default_char_validator);

// `text` with ASCII capitals in lower case (other bytes kept): for names
// that match without case, such as HTTP header names and media types.
std::string to_lower(std::string text);

// Pieces between separators; consecutive separators give empty pieces and the
// piece after the last separator is always included.
std::vector<std::string> split(const std::string& text, char separator);

}  // namespace string
}  // namespace tarvik
