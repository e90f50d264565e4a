#pragma once
// printf-style formatting of annotation strings: prefix followed by the
// formatted text.

#include <string>

namespace libsnark {

std::string FMT(const std::string& prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace libsnark

// Gadgets of every namespace call FMT unqualified.
using libsnark::FMT;
