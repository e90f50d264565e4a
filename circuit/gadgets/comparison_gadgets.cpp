/*
 * Builds n-bit comparisons on libsnark's comparison gadget, derives the other outcomes from its lt
 * and leq outputs, and turns chosen outcomes into requirements. LeqGadget allocates lt and leq and
 * hands them to the comparison, which fills both. From them, gt is NOT leq, gte is NOT lt, and eq
 * is leq AND gte. RequireAccuracyGadget chains a range check, value <= exact, two scaled products
 * and a comparison of the products over a wider width.
 */
#include "circuit/gadgets/comparison_gadgets.hpp"

#include "circuit/utils/utils.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {

// ------------------------------------------------------------------ Leq

LeqGadget::LeqGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, uint64_t n,
                     const std::string& prefix)
    : GadgetT(pb, prefix),
      _lt(allocatedVariable(pb)),
      _leq(allocatedVariable(pb)),
      comparison(pb, n, A, B, _lt, _leq, ""),
      _gt(pb, _leq, ""),
      _gte(pb, _lt, ""),
      _eq(pb, {_leq, _gte.result()}, "") {
  TCHECK_LE(n + 1, NUM_BITS_FIELD_CAPACITY);
}

void LeqGadget::generate_r1cs_constraints() {
  comparison.generate_r1cs_constraints();
  // The NOT gadgets enforce bitness on leq and lt, so the AND for eq works on booleans.
  _gt.generate_r1cs_constraints(true);
  _gte.generate_r1cs_constraints(true);
  // With A = B = 4, lt = 0 and leq = 1, so eq = 1. With A = 3, B = 4, lt = 1 makes gte 0 and eq 0.
  _eq.generate_r1cs_constraints();
}

void LeqGadget::generate_r1cs_witness() {
  // lt and leq must be filled before the NOT and AND witnesses read them.
  comparison.generate_r1cs_witness();
  _gt.generate_r1cs_witness();
  _gte.generate_r1cs_witness();
  _eq.generate_r1cs_witness();
}

// ----------------------------------------------------- RequireLeq / Lt

RequireLeqGadget::RequireLeqGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                                   uint64_t n, const std::string& prefix)
    : GadgetT(pb, prefix), leqGadget(pb, A, B, n, "") {}

void RequireLeqGadget::generate_r1cs_constraints() {
  leqGadget.generate_r1cs_constraints();
  // leq is 0 whenever A > B, so this constraint then has no solution.
  pb.add_r1cs_constraint(ConstraintT(leqGadget.leq(), FieldT::one(), FieldT::one()),
                         FMT(annotation_prefix, ".leq == 1"));
}

void RequireLeqGadget::generate_r1cs_witness() { leqGadget.generate_r1cs_witness(); }

RequireLtGadget::RequireLtGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                                 uint64_t n, const std::string& prefix)
    : GadgetT(pb, prefix), leqGadget(pb, A, B, n, "") {}

void RequireLtGadget::generate_r1cs_constraints() {
  leqGadget.generate_r1cs_constraints();
  pb.add_r1cs_constraint(ConstraintT(leqGadget.lt(), FieldT::one(), FieldT::one()),
                         FMT(annotation_prefix, ".lt == 1"));
}

void RequireLtGadget::generate_r1cs_witness() { leqGadget.generate_r1cs_witness(); }

// ------------------------------------------------------ RequireAccuracy

RequireAccuracyGadget::RequireAccuracyGadget(ProtoboardT& pb, const VariableT& value,
                                             const VariableT& exact, const Accuracy& accuracy,
                                             unsigned int n, const std::string& prefix)
    : GadgetT(pb, prefix),
      rangeCheck(pb, value, n, ""),
      exact(exact),
      accuracy(accuracy),
      valueLeqExact(pb, value, exact, n, ""),
      exactTimesNumerator(allocatedVariable(pb)),
      valueTimesDenominator(allocatedVariable(pb)),
      productsLeq(pb, exactTimesNumerator, valueTimesDenominator, uint64_t(n) + 32, "") {}

void RequireAccuracyGadget::generate_r1cs_constraints() {
  rangeCheck.generate_r1cs_constraints(true);
  valueLeqExact.generate_r1cs_constraints();
  // With numerator 99, denominator 100 and exact 1000, exactTimesNumerator is 99000 and value *
  // 100 must reach it, so value lies in [990, 1000].
  pb.add_r1cs_constraint(ConstraintT(exact, FieldT(accuracy.numerator), exactTimesNumerator),
                         FMT(annotation_prefix, ".exact * numerator"));
  pb.add_r1cs_constraint(
      ConstraintT(rangeCheck.packed, FieldT(accuracy.denominator), valueTimesDenominator),
      FMT(annotation_prefix, ".value * denominator"));
  // The width n + 32 leaves room for a multiplier of up to 32 bits on an n-bit value.
  productsLeq.generate_r1cs_constraints();
}

void RequireAccuracyGadget::generate_r1cs_witness() {
  rangeCheck.generate_r1cs_witness_from_packed();
  valueLeqExact.generate_r1cs_witness();
  pb.val(exactTimesNumerator) = FieldT(accuracy.numerator) * pb.val(exact);
  pb.val(valueTimesDenominator) = FieldT(accuracy.denominator) * pb.val(rangeCheck.packed);
  productsLeq.generate_r1cs_witness();
}

}  // namespace oxel
