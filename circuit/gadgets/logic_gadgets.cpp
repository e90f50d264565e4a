/*
 * Supplies the small blocks the arithmetic and comparison gadgets build on: unchecked field sum
 * and difference, negation, and an equality test made from a difference, a non-zero check and a
 * negation. It also supplies OR and AND, folded left to right over a list into a chain of results.
 * Each gadget allocates its outputs at construction. Its witness pass writes the same steps its
 * constraint pass adds, so a gadget's witness must follow those of the variables it reads.
 */
#include "circuit/gadgets/logic_gadgets.hpp"

#include <iostream>

#include "circuit/utils/utils.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {
namespace {

// This runs in the initializer of the member inputs, which comes before results. Fewer than two
// inputs therefore stop construction before inputs.size() - 1 is used to size results.
std::vector<VariableT> checkedChainInputs(const std::vector<VariableT>& inputs,
                                          const char* message) {
  TCHECK_LT(1, inputs.size()) << message;
  return inputs;
}

std::vector<VariableT> allocatedList(ProtoboardT& pb, size_t count) {
  std::vector<VariableT> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    list.push_back(allocatedVariable(pb));
  }
  return list;
}

}  // namespace

// ------------------------------------------------------------ UnsafeAdd

UnsafeAddGadget::UnsafeAddGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                                 const std::string& prefix)
    : GadgetT(pb, prefix), A(A), B(B), sum(allocatedVariable(pb)) {}

void UnsafeAddGadget::generate_r1cs_constraints() {
  // There is no range check: a sum past the field modulus wraps around.
  pb.add_r1cs_constraint(ConstraintT(A + B, FieldT::one(), sum), FMT(annotation_prefix, ".A + B"));
}

void UnsafeAddGadget::generate_r1cs_witness() { pb.val(sum) = pb.val(A) + pb.val(B); }

// ------------------------------------------------------------ UnsafeSub

UnsafeSubGadget::UnsafeSubGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                                 const std::string& prefix)
    : GadgetT(pb, prefix), A(A), B(B), difference(allocatedVariable(pb)) {}

void UnsafeSubGadget::generate_r1cs_constraints() {
  pb.add_r1cs_constraint(ConstraintT(A - B, FieldT::one(), difference),
                         FMT(annotation_prefix, ".A - B"));
}

// For A < B this is the field element p - (B - A); for example, 3 - 5 gives p - 2.
void UnsafeSubGadget::generate_r1cs_witness() { pb.val(difference) = pb.val(A) - pb.val(B); }

// ------------------------------------------------------------------ Not

NotGadget::NotGadget(ProtoboardT& pb, const VariableT& a, const std::string& prefix)
    : GadgetT(pb, prefix), a(a), _not(allocatedVariable(pb)) {}

void NotGadget::generate_r1cs_constraints(bool enforceBitness) {
  if (enforceBitness) {
    // Without bitness, a = 2 would give a result of -1 in the field.
    libsnark::generate_boolean_r1cs_constraint<FieldT>(pb, a, FMT(annotation_prefix, ".bitness"));
  }
  pb.add_r1cs_constraint(ConstraintT(FieldT::one() - a, FieldT::one(), _not),
                         FMT(annotation_prefix, ".!a"));
}

void NotGadget::generate_r1cs_witness() { pb.val(_not) = FieldT::one() - pb.val(a); }

// ---------------------------------------------------------------- Equal

EqualGadget::EqualGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B,
                         const std::string& prefix)
    : GadgetT(pb, prefix),
      difference(pb, A, B, ""),
      isNonZero(pb, difference.result(), ""),
      isZero(pb, isNonZero.result(), "") {}

void EqualGadget::generate_r1cs_constraints() {
  difference.generate_r1cs_constraints();
  isNonZero.generate_r1cs_constraints();
  // isZero negates isNonZero's result and, with bitness on, requires that result to be 0 or 1.
  isZero.generate_r1cs_constraints(true);
}

void EqualGadget::generate_r1cs_witness() {
  difference.generate_r1cs_witness();
  isNonZero.generate_r1cs_witness();
  isZero.generate_r1cs_witness();
}

// ------------------------------------------------------------------- Or

OrGadget::OrGadget(ProtoboardT& pb, const std::vector<VariableT>& inputs,
                   const std::string& prefix)
    : GadgetT(pb, prefix),
      inputs(checkedChainInputs(inputs, "OrGadget's inputs size must larger than 1")),
      results(allocatedList(pb, inputs.size() - 1)) {}

void OrGadget::generate_r1cs_constraints() {
  // Longer lists are still chained in full; the message only reports the length.
  if (inputs.size() > 3) {
    std::cout << "[OrGadget] unexpected input length " << inputs.size() << std::endl;
  }
  // OR is written through De Morgan: (1 - a)(1 - b) = 1 - r, so r is 0 only when both inputs are
  // 0. For a = 1, b = 0, 0 * 1 = 1 - r gives r = 1.
  pb.add_r1cs_constraint(
      ConstraintT(FieldT::one() - inputs[0], FieldT::one() - inputs[1], FieldT::one() - results[0]),
      FMT(annotation_prefix, ".A || B == _or"));
  // Each step folds inputs[i] into results[i - 2]; for three inputs, results[1] is the overall OR.
  for (size_t i = 2; i < inputs.size(); ++i) {
    pb.add_r1cs_constraint(ConstraintT(FieldT::one() - inputs[i], FieldT::one() - results[i - 2],
                                       FieldT::one() - results[i - 1]),
                           FMT(annotation_prefix, ".A || B == _or"));
  }
}

void OrGadget::generate_r1cs_witness() {
  const FieldT one = FieldT::one();
  // The witness uses the same De Morgan form as the constraint, step by step in the same order.
  pb.val(results[0]) = one - (one - pb.val(inputs[0])) * (one - pb.val(inputs[1]));
  for (size_t i = 2; i < inputs.size(); ++i) {
    pb.val(results[i - 1]) = one - (one - pb.val(inputs[i])) * (one - pb.val(results[i - 2]));
  }
}

// ------------------------------------------------------------------ And

AndGadget::AndGadget(ProtoboardT& pb, const std::vector<VariableT>& inputs,
                     const std::string& prefix)
    : GadgetT(pb, prefix),
      inputs(checkedChainInputs(inputs, "AndGadget's input size must larger than 1")),
      results(allocatedList(pb, inputs.size() - 1)) {}

void AndGadget::generate_r1cs_constraints() {
  if (inputs.size() > 3) {
    std::cout << "[AndGadget] unexpected input length " << inputs.size() << std::endl;
  }
  // Inputs are not made boolean here; for booleans the product is their AND.
  pb.add_r1cs_constraint(ConstraintT(inputs[0], inputs[1], results[0]),
                         FMT(annotation_prefix, ".A && B"));
  for (size_t i = 2; i < inputs.size(); ++i) {
    // For inputs 1, 1, 0: results[0] = 1 and results[1] = 0.
    pb.add_r1cs_constraint(ConstraintT(inputs[i], results[i - 2], results[i - 1]),
                           FMT(annotation_prefix, ".A && B"));
  }
}

void AndGadget::generate_r1cs_witness() {
  pb.val(results[0]) = pb.val(inputs[0]) * pb.val(inputs[1]);
  for (size_t i = 2; i < inputs.size(); ++i) {
    pb.val(results[i - 1]) = pb.val(inputs[i]) * pb.val(results[i - 2]);
  }
}

}  // namespace oxel
