// Text that came from outside, made safe for one log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {
namespace string {

// Which single-byte characters an excerpt writes as "\xHH" besides the bytes
// that are no part of a well-formed UTF-8 character (always escaped).
enum class Escape {
  none,                    // line breaks and other control bytes are kept
  controls,                // bytes below 0x20 and 0x7f
  controls_and_backslash,  // so that an escape in the text cannot pass for one of ours
};

// Appends `text` with the bytes `escape` picks as "\xHH" escapes, up to
// `max_bytes` of it (never cutting a character); returns how many bytes of
// `text` were taken.
size_t append_escaped(std::string& out, std::string_view text, size_t max_bytes, Escape escape);

// The text as append_escaped gives it, with a marker naming what was left
// out when it was cut: "abc...[+1234 bytes]".
std::string excerpt(std::string_view text, size_t max_bytes, Escape escape);

// `text` with control bytes (and the backslash) and bytes that are no part of
// a well-formed UTF-8 character written as "\xHH" escapes, so it cannot end
// the log line, start a forged one or leave the line unprintable, and cut
// after `max_bytes` of input (never inside a character) with a marker naming
// what was left out: "abc...[+1234 bytes]".
std::string log_excerpt(std::string_view text, size_t max_bytes);

// What a well-formed UTF-8 character starting with `lead` is: its length in
// bytes (1 to 4; 0 when no character starts with that byte) and the range
// of its second byte (the bytes after that are 0x80 to 0xBF).
struct Utf8Lead {
  size_t length;
  unsigned char low, high;
};
Utf8Lead utf8_lead(unsigned char lead);

// Length of the well-formed UTF-8 character at text[at] (1 to 4), 0 when the
// bytes there are none (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate, or past U+10FFFF).
size_t utf8_char_length(std::string_view text, size_t at);

// Appends byte as "\xHH".
void append_hex_escape(std::string& out, unsigned char byte);

}  // namespace string
}  // namespace tarvik
