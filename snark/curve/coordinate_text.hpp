// Text form of base-field coordinates (point constructors and print).
#pragma once

#include <iosfwd>
#include <string>

#include "snark/curve/mcl_bn128_fields.hpp"

namespace libff {
namespace bn254_detail {

// Reads decimal, "0x" hexadecimal or "0b" binary text with an optional leading '-';
// the magnitude must be below q. Throws curve_exception "fp:load:0".
mcl_bn128_Fq fq_from_text(const std::string& text);
// Canonical value in decimal, or hexadecimal (with "0x" when showbase) as the stream's flags say.
std::string fq_to_text(const mcl_bn128_Fq& x, const std::ostream& flags_of);

// Number of bytes left in a seekable input stream, or -1 when it cannot be told.
long long remaining_bytes(std::istream& in);

}  // namespace bn254_detail
}  // namespace libff
