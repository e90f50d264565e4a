// Text that came from outside, made safe for one log line.
#pragma once

#include <cstddef>
#include <string>

namespace tarvik {
namespace string {

// `text` with control bytes (and the backslash) written as "\xHH" escapes, so
// it cannot end the log line or start a forged one, and cut after `max_bytes`
// of input with a marker naming the whole length: "abc...[+1234 bytes]".
std::string log_excerpt(const std::string& text, size_t max_bytes);

}  // namespace string
}  // namespace tarvik
