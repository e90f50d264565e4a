// Bit limits of the circuit field and the float encodings of amounts and fees.
// Every source file that includes this header holds its own copy of these
// constants.
#pragma once

#include <cstdint>

namespace oxel {

// Bit size of the circuit field.
static constexpr unsigned int NUM_BITS_MAX_VALUE = 254;
// Bits that every field element holds without wrapping (field bits minus one).
static constexpr unsigned int NUM_BITS_FIELD_CAPACITY = 253;

// A code of numBitsExponent bits above numBitsMantissa bits standing for
// mantissa * exponentBase^exponent.
struct FloatEncoding {
  unsigned int numBitsExponent;
  unsigned int numBitsMantissa;
  unsigned int exponentBase;
};

// A decoded value v of an exact value x is accurate when v <= x and
// x * numerator <= v * denominator.
struct Accuracy {
  unsigned int numerator;
  unsigned int denominator;
};

// Fees: mantissa up to 2047, exponent up to 31.
static constexpr FloatEncoding Float16Encoding = {5, 11, 10};
// Transfer amounts: mantissa up to 524287, exponent up to 31.
static constexpr FloatEncoding Float24Encoding = {5, 19, 10};

// A fee decodes to at least 99.5 % of its exact value.
static constexpr Accuracy Float16Accuracy = {995, 1000};
// An amount decodes to at least 99.998 % of its exact value.
static constexpr Accuracy Float24Accuracy = {99998, 100000};

}  // namespace oxel
