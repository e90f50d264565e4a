// The float code of an exact amount or fee, and the value a code stands for.
// The circuits' witnesses and the plain block generator share this one
// encoder, so the codes a generated block publishes are the circuit's own.
#pragma once

#include <cstdint>

#include "circuit/utils/constants.hpp"
#include "lib_utils/BigInt.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {

// The float code of a non-negative value: (exponent << m) + mantissa with the
// smallest exponent for which maxMantissa * base^exponent >= value, and the
// mantissa truncated (the decoded value never exceeds the exact one).
//
// Validate: value <= maxMantissa * base^maxExponent.
static inline uint32_t toFloat(const BigInt& value, const FloatEncoding& encoding) {
  const uint32_t maxExponent = (1u << encoding.numBitsExponent) - 1;
  const uint32_t maxMantissa = (1u << encoding.numBitsMantissa) - 1;
  BigInt maxExponentValue = 1;
  for (uint32_t i = 0; i < maxExponent; ++i) {
    maxExponentValue *= static_cast<long long>(encoding.exponentBase);
  }
  const BigInt maxValue = BigInt(static_cast<long long>(maxMantissa)) * maxExponentValue;
  TVALIDATE_LE(value, maxValue);

  BigInt r = value / static_cast<long long>(maxMantissa);
  uint32_t exponent = 0;
  BigInt multiplier = 1;
  while (r >= static_cast<long long>(encoding.exponentBase) ||
         multiplier * static_cast<long long>(maxMantissa) < value) {
    r = r / static_cast<long long>(encoding.exponentBase);
    exponent += 1;
    multiplier = multiplier * static_cast<long long>(encoding.exponentBase);
  }
  const BigInt mantissa = value / multiplier;
  TVALIDATE_LE(exponent, maxExponent);
  TVALIDATE_LE(mantissa, maxMantissa);
  return (exponent << encoding.numBitsMantissa) + static_cast<uint32_t>(mantissa.to_long());
}

// The value a code stands for: mantissa * base^exponent, from the code's
// lower numBitsExponent + numBitsMantissa bits.
static inline BigInt fromFloat(uint32_t code, const FloatEncoding& encoding) {
  const uint32_t mantissa = code & ((1u << encoding.numBitsMantissa) - 1);
  const uint32_t exponent = (code >> encoding.numBitsMantissa) & ((1u << encoding.numBitsExponent) - 1);
  BigInt value = static_cast<long long>(mantissa);
  for (uint32_t i = 0; i < exponent; ++i) {
    value *= static_cast<long long>(encoding.exponentBase);
  }
  return value;
}

}  // namespace oxel
