#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace tarvik {
namespace string {

std::string log_excerpt(const std::string& text, size_t max_bytes) {
  static const char* hex = "0123456789abcdef";
  const size_t shown = text.size() < max_bytes ? text.size() : max_bytes;
  std::string out;
  out.reserve(shown + 24);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == '\\') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown < text.size()) {
    out += "...[+" + std::to_string(text.size() - shown) + " bytes]";
  }
  return out;
}

}  // namespace string
}  // namespace tarvik
