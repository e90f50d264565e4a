// Utilities of the rollup circuits: rearranging arrays of board variables,
// forcing two variables equal, and the float code of an exact amount (the
// integer form in float_code.hpp, shared with the plain block generator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "circuit/utils/constants.hpp"
#include "circuit/utils/float_code.hpp"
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

// The float code of the integer that a field element stands for.
static inline uint32_t toFloat(const FieldT& value, const FloatEncoding& encoding) {
  return toFloat(fieldToBigInt(value), encoding);
}

}  // namespace oxel
