/*
 * Returns prefix followed by the printf-formatted text, sizing the buffer from a first measuring
 * vsnprintf call.
 */
#include "libsnark/common/fmt.hpp"

#include <cstdarg>
#include <cstdio>

namespace libsnark {

std::string FMT(const std::string& prefix, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call consumes its va_list, so it gets a copy and args stays unused for the
    // real write.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result = prefix;
    if (size > 0) {
        std::string text(std::size_t(size) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(std::size_t(size));
        result += text;
    }
    va_end(args);
    return result;
}

}  // namespace libsnark
