#pragma once
// Conversions between circuit field elements and GMP integers, for the
// out-of-circuit arithmetic that works modulo the curve orders.

#include <gmpxx.h>

#include <string>

#include "snark/curve/field.hpp"

namespace oxel::plain {

// The canonical integer of v, in [0, r).
mpz_class to_integer(const FieldT& v);

// The field element of v mod r (v may be negative or larger than r).
FieldT to_field(const mpz_class& v);

// The field element of a decimal string, reduced mod r.
FieldT field_from_decimal(const std::string& decimal);

// Decimal text of the canonical integer of v.
std::string to_decimal(const FieldT& v);

// r, the modulus of the circuit field.
const mpz_class& field_modulus();

}  // namespace oxel::plain
