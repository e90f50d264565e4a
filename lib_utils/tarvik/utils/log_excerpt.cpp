/*
 * Checks UTF-8 characters byte by byte and copies outside text into a string with chosen bytes
 * written as "\xHH". utf8_lead gives the length and the second-byte range for a lead byte, and
 * utf8_char_length checks the rest of the bytes against it. append_escaped uses that check at each
 * position, and excerpt and log_excerpt add a marker for what was cut.
 */
#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace tarvik {
namespace string {

// Leads 0x80 to 0xC1 and 0xF5 to 0xFF keep length 0, so stray continuation bytes, overlong
// two-byte leads and leads past U+10FFFF start no character.
Utf8Lead utf8_lead(unsigned char lead) {
  // The range of the second byte is narrower for some leads: that refuses
  // overlong forms, surrogates and values past U+10FFFF.
  Utf8Lead shape{0, 0x80, 0xBF};
  if (lead < 0x80) {
    shape.length = 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    shape.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    shape.length = 3;
    if (lead == 0xE0) shape.low = 0xA0;
    if (lead == 0xED) shape.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    shape.length = 4;
    if (lead == 0xF0) shape.low = 0x90;
    if (lead == 0xF4) shape.high = 0x8F;
  }
  return shape;
}

size_t utf8_char_length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const Utf8Lead shape = utf8_lead(byte(at));
  const size_t length = shape.length;
  if (length <= 1) return length;
  // Example: a 3-byte text with lead 0xE2 at index 1 has only 2 bytes left, so the result is 0 and
  // the cut sequence is escaped byte by byte.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < shape.low || byte(at + 1) > shape.high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void append_hex_escape(std::string& out, unsigned char byte) {
  static const char* hex = "0123456789abcdef";
  out += "\\x";
  out += hex[byte >> 4];
  out += hex[byte & 15];
}

size_t append_escaped(std::string& out, std::string_view text, size_t max_bytes, Escape escape) {
  const size_t limit = text.size() < max_bytes ? text.size() : max_bytes;
  size_t i = 0;
  while (i < limit) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = utf8_char_length(text, i);
    const bool control = c < 0x20 || c == 0x7f;
    // A byte that starts no valid character is escaped on its own and the scan resumes at the next
    // byte. An escape always takes exactly one input byte, so it always fits within the limit.
    if (length == 0 || (escape != Escape::none && control) ||
        (escape == Escape::controls_and_backslash && c == '\\')) {
      append_hex_escape(out, c);
      ++i;
    } else if (i + length > limit) {
      break;  // a character across the cut is left out whole
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
  return i;
}

std::string excerpt(std::string_view text, size_t max_bytes, Escape escape) {
  std::string out;
  // The 24 extra bytes are room for the marker; escapes can still make the output longer than
  // this.
  out.reserve((text.size() < max_bytes ? text.size() : max_bytes) + 24);
  const size_t taken = append_escaped(out, text, max_bytes, escape);
  // Example: for 10 ASCII bytes with max_bytes 4, the result is "abcd...[+6 bytes]".
  if (taken < text.size()) {
    out += "...[+" + std::to_string(text.size() - taken) + " bytes]";
  }
  return out;
}

std::string log_excerpt(std::string_view text, size_t max_bytes) {
  return excerpt(text, max_bytes, Escape::controls_and_backslash);
}

}  // namespace string
}  // namespace tarvik
