/*
 * Helpers for gadget code. They allocate unnamed protoboard variables, reorder and slice variable
 * arrays, convert a field element to BigInt through decimal text, and add an equality constraint.
 */
#include "circuit/utils/utils.hpp"

#include <gmp.h>

namespace oxel {

VariableT allocatedVariable(ProtoboardT& pb) {
  VariableT var;
  var.allocate(pb, "");
  return var;
}

VariableArrayT flattenReverse(const std::vector<VariableArrayT>& arrays) {
  size_t total = 0;
  for (const auto& array : arrays) {
    total += array.size();
  }
  VariableArrayT result;
  result.resize(total);
  size_t next = 0;
  for (const auto& array : arrays) {
    // Each array is reversed on its own while the arrays keep their order: {[a, b], [c]} gives [b,
    // a, c].
    for (auto it = array.rbegin(); it != array.rend(); ++it) {
      result[next++] = *it;
    }
  }
  return result;
}

VariableArrayT reverse(const VariableArrayT& values) {
  return flattenReverse({values});
}

VariableArrayT subArray(const VariableArrayT& bits, unsigned int start, unsigned int length) {
  // The sum is widened to 64 bits, so start + length cannot wrap past the check.
  TCHECK_LE(uint64_t(start) + length, bits.size()) << "subArray reaches past the end of its array";
  VariableArrayT result;
  result.resize(length);
  for (unsigned int i = 0; i < length; ++i) {
    result[i] = bits[start + i];
  }
  return result;
}

BigInt fieldToBigInt(const FieldT& x) {
  const auto integer = x.as_bigint();
  constexpr size_t numLimbs = sizeof(integer.data) / sizeof(integer.data[0]);
  mpz_t number;
  mpz_init(number);
  // The limbs are imported least significant first, as in to_integer in
  // circuit/plain/field_int.cpp.
  mpz_import(number, numLimbs, -1, sizeof(integer.data[0]), 0, 0, integer.data);
  // The extra 2 bytes leave room for a sign and the terminator. mpz_sizeinbase may overstate the
  // length by one, and the string then ends at the terminator.
  std::vector<char> text(mpz_sizeinbase(number, 10) + 2);
  mpz_get_str(text.data(), 10, number);
  mpz_clear(number);
  return BigInt(std::string(text.data()));
}

void requireEqual(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                  const std::string& annotationPrefix) {
  // The single constraint is A * 1 = B.
  pb.add_r1cs_constraint(ethsnarks::ConstraintT(A, FieldT::one(), B), "");
}

}  // namespace oxel
