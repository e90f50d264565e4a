/*
 * Converts base-field coordinates between text and Fq, and measures how much of a seekable input
 * stream is left. fq_from_text checks every character against the radix itself before GMP parses
 * the digits, refuses magnitudes of q or more, then negates in the field. fq_to_text prints the
 * canonical integer in the radix the stream's flags select. remaining_bytes seeks to the end and
 * back so the read position is kept.
 */
#include "snark/curve/coordinate_text.hpp"

#include <gmpxx.h>

#include <iostream>

#include "snark/curve/curve_exception.hpp"

namespace libff {
namespace bn254_detail {

mcl_bn128_Fq fq_from_text(const std::string& text)
{
    // One exception object serves every rejection, so all bad inputs report the same text.
    const curve_exception error("fp:load:0");
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) pos = 1;
    int base = 10;
    // pos is at most 1 and never past text.size(), so compare cannot throw; an input such as "-0x"
    // leaves pos at the end and is refused just below.
    if (text.compare(pos, 2, "0x") == 0) {
        base = 16;
        pos += 2;
    } else if (text.compare(pos, 2, "0b") == 0) {
        base = 2;
        pos += 2;
    }
    if (pos >= text.size()) throw error;
    for (size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        // Each character must fit the radix before set_str runs; for example "0b12" fails at '2',
        // and "0x" followed by nothing fails the empty check above.
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                        : base == 2 ? (c == '0' || c == '1')
                                    : (c >= '0' && c <= '9');
        if (!ok) throw error;
    }
    mpz_class value;
    if (value.set_str(text.substr(pos), base) != 0) throw error;
    mpz_class q;
    mcl_bn128_modulus_q.to_mpz(q.get_mpz_t());
    // A magnitude of q or more is refused, not reduced; "-0" gives zero, and "-5" gives q - 5
    // through the field negation below.
    if (value >= q) throw error;
    mcl_bn128_Fq r(bigint<4>(value.get_mpz_t()));
    return negative ? -r : r;
}

std::string fq_to_text(const mcl_bn128_Fq& x, const std::ostream& flags_of)
{
    const auto flags = flags_of.flags();
    mpz_class v;
    x.as_bigint().to_mpz(v.get_mpz_t());
    // Only the hex flag is read: oct or no radix flag prints decimal, and showbase adds "0x" only
    // in hex.
    if (flags & std::ios::hex) {
        const std::string digits = v.get_str(16);
        return (flags & std::ios::showbase) ? "0x" + digits : digits;
    }
    return v.get_str(10);
}

long long remaining_bytes(std::istream& in)
{
    if (!in) return -1;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) {
        // Clears failbit alone and keeps any other state bits.
        in.clear(in.rdstate() & ~std::ios::failbit);
        return -1;
    }
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    // On failure the whole state is cleared and the position is restored a second time, after
    // clear, so the caller can go on reading.
    if (end == std::istream::pos_type(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    // For example, at position 10 of a 25-byte stream this gives 15.
    return static_cast<long long>(end - here);
}

}  // namespace bn254_detail
}  // namespace libff
