/*
 * Implements selection in R1CS from one ternary constraint, b * (y - x) = y - result. That
 * constraint is reused element by element, and it is chained so that each link passes the earlier
 * choice on unless its own bit is set. The index expander builds equality bits against constants
 * and keeps a running sum of them that is pinned to one. Every composite gadget emits constraints
 * and witnesses in construction order, because each link reads the result before it.
 */
#include "circuit/gadgets/selection_gadgets.hpp"

#include "circuit/utils/utils.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {

// -------------------------------------------------------------- Ternary

TernaryGadget::TernaryGadget(ProtoboardT& pb, const VariableT& b, const VariableT& x,
                             const VariableT& y, const std::string& prefix)
    : GadgetT(pb, prefix), b(b), x(x), y(y), selected(allocatedVariable(pb)) {}

void TernaryGadget::generate_r1cs_constraints(bool enforceBitness) {
  if (enforceBitness) {
    libsnark::generate_boolean_r1cs_constraint<FieldT>(pb, b, FMT(annotation_prefix, ".bitness"));
  }
  // With b = 1 the constraint reads y - x = y - result, so result = x. With b = 0 it reads 0 = y -
  // result, so result = y.
  pb.add_r1cs_constraint(ConstraintT(b, y - x, y - selected),
                         FMT(annotation_prefix, ".b * (y - x) == (y - result)"));
}

void TernaryGadget::generate_r1cs_witness() {
  // Any value of b other than one selects y here.
  pb.val(selected) = (pb.val(b) == FieldT::one()) ? pb.val(x) : pb.val(y);
}

// --------------------------------------------------------- ArrayTernary

ArrayTernaryGadget::ArrayTernaryGadget(ProtoboardT& pb, const VariableT& b,
                                       const std::vector<VariableT>& x,
                                       const std::vector<VariableT>& y, const std::string& prefix)
    : GadgetT(pb, prefix), b(b) {
  TCHECK_EQ(x.size(), y.size()) << "(b ? A[] : B[]) unmatched A & B size";
  ternaries.reserve(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Every element's ternary gets the same b. Bitness is added once for all of them in
    // generate_r1cs_constraints, not per element.
    ternaries.emplace_back(pb, b, x[i], y[i], "");
    results.emplace_back(ternaries.back().result());
  }
}

void ArrayTernaryGadget::generate_r1cs_constraints() {
  libsnark::generate_boolean_r1cs_constraint<FieldT>(pb, b, FMT(annotation_prefix, ".bitness"));
  for (auto& ternary : ternaries) {
    ternary.generate_r1cs_constraints(false);
  }
}

void ArrayTernaryGadget::generate_r1cs_witness() {
  for (auto& ternary : ternaries) {
    ternary.generate_r1cs_witness();
  }
}

// --------------------------------------------------------------- Select

SelectGadget::SelectGadget(ProtoboardT& pb, const Constants& constants,
                           const std::vector<VariableT>& selector,
                           const std::vector<VariableT>& values, const std::string& prefix)
    : GadgetT(pb, prefix) {
  TCHECK_EQ(values.size(), selector.size());
  ternaries.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Link i chooses values[i] when selector[i] is 1, and otherwise passes on the previous link's
    // result. Example: selector 0, 1, 0 over a, b, c gives zero, b, b. With selector 1, 1 the
    // later value wins.
    const VariableT previous = (i == 0) ? constants.zero : ternaries.back().result();
    ternaries.emplace_back(pb, selector[i], values[i], previous, "");
  }
}

const VariableT& SelectGadget::result() const {
  TCHECK(!ternaries.empty()) << "a selection over no values has no result";
  return ternaries.back().result();
}

void SelectGadget::generate_r1cs_constraints() {
  for (auto& ternary : ternaries) {
    ternary.generate_r1cs_constraints(false);
  }
}

void SelectGadget::generate_r1cs_witness() {
  for (auto& ternary : ternaries) {
    ternary.generate_r1cs_witness();
  }
}

// ---------------------------------------------------------- ArraySelect

ArraySelectGadget::ArraySelectGadget(ProtoboardT& pb, const Constants& constants,
                                     const std::vector<VariableT>& selector,
                                     const std::vector<VariableArrayT>& values,
                                     const std::string& prefix)
    : GadgetT(pb, prefix) {
  TCHECK_EQ(values.size(), selector.size());
  ternaries.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // The first link falls back to an array of constant zeros sized like values[0]. Each later
    // ArrayTernary checks that its two arrays match, so every array must share that size.
    const std::vector<VariableT> previous =
        (i == 0) ? std::vector<VariableT>(values[0].size(), constants.zero)
                 : std::vector<VariableT>(ternaries.back().result().begin(),
                                          ternaries.back().result().end());
    ternaries.emplace_back(pb, selector[i], values[i], previous, "");
  }
}

const VariableArrayT& ArraySelectGadget::result() const {
  TCHECK(!ternaries.empty()) << "a selection over no arrays has no result";
  return ternaries.back().result();
}

void ArraySelectGadget::generate_r1cs_constraints() {
  for (auto& ternary : ternaries) {
    // Unlike in SelectGadget, each link's ArrayTernaryGadget makes its selector bit boolean.
    ternary.generate_r1cs_constraints();
  }
}

void ArraySelectGadget::generate_r1cs_witness() {
  for (auto& ternary : ternaries) {
    ternary.generate_r1cs_witness();
  }
}

// ----------------------------------------------- Int2IndexArrayExpander

Int2IndexArrayExpanderGadget::Int2IndexArrayExpanderGadget(ProtoboardT& pb,
                                                           const Constants& constants,
                                                           const VariableT& index,
                                                           unsigned int maxBits,
                                                           const std::string& prefix)
    : GadgetT(pb, prefix), constants(constants) {
  // This bounds the loop so that constants.values[k] is always in range. constants is held by
  // reference, so it must outlive this gadget, whose constraints read its zero and one.
  TCHECK_LE(maxBits, constants.values.size());
  equals.reserve(maxBits);
  sums.reserve(maxBits);
  for (unsigned int k = 0; k < maxBits; ++k) {
    equals.emplace_back(pb, index, constants.values[k], "");
    const VariableT previous = (k == 0) ? constants.zero : sums.back().result();
    // sums[k] adds equals[k] to the running total of the earlier equalities, starting from the
    // constant zero.
    sums.emplace_back(pb, previous, equals.back().result(), "");
    bits.emplace_back(equals.back().result());
  }
}

void Int2IndexArrayExpanderGadget::generate_r1cs_constraints() {
  for (size_t k = 0; k < equals.size(); ++k) {
    equals[k].generate_r1cs_constraints();
    sums[k].generate_r1cs_constraints();
  }
  // Without any position the requirement reads 0 = 1: no index fits.
  const VariableT lastSum = sums.empty() ? constants.zero : sums.back().result();
  // Example: with maxBits 4 and an index matching only constants.values[2], bits are 0, 0, 1, 0
  // and sums are 0, 0, 1, 1, so the last sum is one. An index matching none of the first four
  // gives all zeros and fails.
  requireEqual(pb, lastSum, constants.one, FMT(annotation_prefix, ".lastSum == 1"));
}

void Int2IndexArrayExpanderGadget::generate_r1cs_witness() {
  // The two calls are interleaved because sums[k] reads equals[k] and sums[k - 1].
  for (size_t k = 0; k < equals.size(); ++k) {
    equals[k].generate_r1cs_witness();
    sums[k].generate_r1cs_witness();
  }
}

}  // namespace oxel
