/*
 * Decodes an (e + m)-bit float code into mantissa times base to the exponent, using only
 * multiplication constraints. The constraint and witness passes both build the mantissa in values
 * from its top bit down. They then multiply in one factor per exponent bit, chosen by a ternary
 * between a power of the base and one. The witness takes the code as a field element.
 */
#include "circuit/gadgets/float_gadget.hpp"

#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {

FloatGadget::FloatGadget(ProtoboardT& pb, const Constants& constants,
                         const FloatEncoding& floatEncoding, const std::string& prefix)
    : GadgetT(pb, prefix), constants(constants), floatEncoding(floatEncoding) {
  const unsigned int e = floatEncoding.numBitsExponent;
  const unsigned int m = floatEncoding.numBitsMantissa;
  // With m = 0 there is no mantissa bit to start values[0] from.
  TCHECK_GT(m, 0u) << "a float encoding needs mantissa bits";

  bits.allocate(pb, e + m, "");
  for (unsigned int i = 0; i < e + m; ++i) {
    VariableT value;
    value.allocate(pb, "");
    values.emplace_back(value);
  }
  // Reserving e slots keeps the vector from reallocating while the ternaries are added.
  ternaries.reserve(e);
  for (unsigned int k = 0; k < e; ++k) {
    VariableT multiplier;
    multiplier.allocate(pb, "");
    baseMultipliers.emplace_back(multiplier);
    ternaries.emplace_back(pb, bits[m + k], multiplier, constants.one, "");
  }
}

void FloatGadget::generate_r1cs_constraints() {
  const unsigned int e = floatEncoding.numBitsExponent;
  const unsigned int m = floatEncoding.numBitsMantissa;

  for (unsigned int j = 0; j < e + m; ++j) {
    libsnark::generate_boolean_r1cs_constraint<FieldT>(pb, bits[j], FMT(annotation_prefix, ".bits"));
  }

  for (unsigned int i = 0; i < m; ++i) {
    const std::string label = annotation_prefix + ".value_" + std::to_string(i);
    if (i == 0) {
      // With m = 3 and mantissa bits, low first, 1, 0, 1, the values become 1, 2, 5.
      pb.add_r1cs_constraint(ConstraintT(bits[m - 1], FieldT::one(), values[0]), label);
    } else {
      pb.add_r1cs_constraint(
          ConstraintT(values[i - 1] * FieldT(2) + bits[m - 1 - i], FieldT::one(), values[i]),
          label);
    }
  }

  for (unsigned int j = m; j < e + m; ++j) {
    const unsigned int k = j - m;
    if (k == 0) {
      LinearCombinationT base;
      base.add_term(libsnark::variable<FieldT>(0), FieldT(floatEncoding.exponentBase));
      pb.add_r1cs_constraint(ConstraintT(base, FieldT::one(), baseMultipliers[0]),
                             FMT(annotation_prefix, ".baseMultipliers"));
    } else {
      // Squaring gives base^(2^k): base 10 yields 10, 100, 10000 for k = 0, 1, 2.
      pb.add_r1cs_constraint(
          ConstraintT(baseMultipliers[k - 1], baseMultipliers[k - 1], baseMultipliers[k]),
          FMT(annotation_prefix, ".baseMultipliers"));
    }
    ternaries[k].generate_r1cs_constraints(true);
    // With base 10, mantissa 5 and exponent bits, low first, 1, 1, this gives 50 and then 5000,
    // which is 5 * 10^3.
    pb.add_r1cs_constraint(ConstraintT(values[j - 1], ternaries[k].result(), values[j]),
                           FMT(annotation_prefix, ".valuesExp"));
  }
}

void FloatGadget::generate_r1cs_witness(const FieldT& floatValue) {
  const unsigned int e = floatEncoding.numBitsExponent;
  const unsigned int m = floatEncoding.numBitsMantissa;

  // Only the low e + m bits of the code are taken.
  bits.fill_with_bits_of_field_element(pb, floatValue);

  pb.val(values[0]) = pb.val(bits[m - 1]);
  for (unsigned int i = 1; i < m; ++i) {
    pb.val(values[i]) = pb.val(values[i - 1]) * FieldT(2) + pb.val(bits[m - 1 - i]);
  }

  for (unsigned int j = m; j < e + m; ++j) {
    const unsigned int k = j - m;
    pb.val(baseMultipliers[k]) = (k == 0) ? FieldT(floatEncoding.exponentBase)
                                          : pb.val(baseMultipliers[k - 1]).squared();
    // The ternary reads the multiplier written just above.
    ternaries[k].generate_r1cs_witness();
    pb.val(values[j]) = pb.val(values[j - 1]) * pb.val(ternaries[k].result());
  }
}

}  // namespace oxel
