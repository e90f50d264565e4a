// Utilities of the rollup circuits: rearranging arrays of board variables,
// forcing two variables equal, and the float code of an exact amount.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "circuit/utils/constants.hpp"
#include "ethsnarks/ethsnarks.hpp"
#include "lib_utils/BigInt.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {

using ethsnarks::FieldT;
using ethsnarks::ProtoboardT;
using ethsnarks::VariableArrayT;
using ethsnarks::VariableT;

// A fresh variable on the board, allocated at the call, unnamed. Gadgets use
// it in member initialisers, so declaration order fixes the variable order.
VariableT allocatedVariable(ProtoboardT& pb);

// The arrays concatenated in list order, each taken last element first:
// [a, b, c] and [d, e] give [c, b, a, e, d]. Copies variable references only.
VariableArrayT flattenReverse(const std::vector<VariableArrayT>& arrays);

// The array last element first.
VariableArrayT reverse(const VariableArrayT& values);

// Elements start .. start + length - 1 of bits. Check: they lie within bits.
VariableArrayT subArray(const VariableArrayT& bits, unsigned int start, unsigned int length);

// Adds the one constraint A * 1 = B. The caller's witness gives both the same
// value; the prefix is not used.
void requireEqual(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                  const std::string& annotationPrefix);

// The integer that a field element stands for (not its internal form).
BigInt fieldToBigInt(const FieldT& x);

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

// The float code of the integer that a field element stands for.
static inline uint32_t toFloat(const FieldT& value, const FloatEncoding& encoding) {
  return toFloat(fieldToBigInt(value), encoding);
}

}  // namespace oxel
