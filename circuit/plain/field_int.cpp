/*
 * Converts between circuit field elements and GMP integers through the field's canonical limb
 * form, with decimal text as a third form. to_field first reduces any integer into [0, r), so
 * negative and oversized inputs map to the element of their residue.
 */
#include "circuit/plain/field_int.hpp"

#include <stdexcept>

namespace oxel::plain {

const mpz_class& field_modulus() {
    static const mpz_class r(
        "21888242871839275222246405745257275088548364400416034343698204186575808495617");
    return r;
}

mpz_class to_integer(const FieldT& v) {
    const auto canonical = v.as_bigint();
    constexpr size_t limbs = sizeof(canonical.data) / sizeof(canonical.data[0]);
    mpz_class out;
    // Order -1 takes the limbs least significant first, each in native byte order.
    mpz_import(out.get_mpz_t(), limbs, -1, sizeof(canonical.data[0]), 0, 0, canonical.data);
    return out;
}

FieldT to_field(const mpz_class& v) {
    mpz_class reduced = v % field_modulus();
    // GMP's % truncates toward zero, so -1 % r is -1; adding r gives r-1.
    if (reduced < 0) reduced += field_modulus();
    FieldT out = FieldT::zero();
    // Horner over 32-bit chunks keeps to the field's basic operations.
    const size_t chunks = (mpz_sizeinbase(reduced.get_mpz_t(), 2) + 31) / 32;
    // shift is 2^32, the weight of one chunk.
    const FieldT shift = FieldT(1ul << 16) * FieldT(1ul << 16);
    // Horner from the top chunk: for 2^32 + 5 there are 2 chunks, so out = 1, then 1*2^32 + 5. For
    // zero, mpz_sizeinbase returns 1, so one zero chunk gives zero.
    for (size_t i = chunks; i-- > 0;) {
        mpz_class chunk = (reduced >> (32 * i)) & mpz_class(0xffffffffu);
        out = out * shift + FieldT(chunk.get_ui());
    }
    return out;
}

FieldT field_from_decimal(const std::string& decimal) {
    mpz_class v;
    // set_str rejects non-digits; a leading minus is accepted and then reduced mod r.
    if (decimal.empty() || v.set_str(decimal, 10) != 0)
        throw std::invalid_argument("not a decimal number: \"" + decimal + "\"");
    return to_field(v);
}

std::string to_decimal(const FieldT& v) { return to_integer(v).get_str(10); }

}  // namespace oxel::plain
