// Text that came from outside, made safe for one log line.
#pragma once

#include <cstddef>
#include <string>

namespace tarvik {
namespace string {

// `text` with control bytes (and the backslash) and bytes that are no part of
// a well-formed UTF-8 character written as "\xHH" escapes, so it cannot end
// the log line, start a forged one or leave the line unprintable, and cut
// after `max_bytes` of input (never inside a character) with a marker naming
// what was left out: "abc...[+1234 bytes]".
std::string log_excerpt(const std::string& text, size_t max_bytes);

// Length of the well-formed UTF-8 character at text[at] (1 to 4), 0 when the
// bytes there are none (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate, or past U+10FFFF).
size_t utf8_char_length(const std::string& text, size_t at);

// Appends byte as "\xHH".
void append_hex_escape(std::string& out, unsigned char byte);

}  // namespace string
}  // namespace tarvik
