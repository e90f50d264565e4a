/*
 * Adds an n-bit range check to unchecked field sums and differences, keeps running quantities as
 * lists of successive variables, and moves an amount between two of them. A transfer builds its
 * subtraction on from.back() and its addition on to.back(), then appends both results, so gadgets
 * built later read the new values. Witnesses must follow construction order, because each range
 * check reads the sum or difference written just before it. The dual variable records how it was
 * built, so its argument-free witness fills the side that was not supplied.
 */
#include "circuit/gadgets/arithmetic_gadgets.hpp"

#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {

// ------------------------------------------------------------------ Add

AddGadget::AddGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, unsigned int n,
                     const std::string& prefix)
    : GadgetT(pb, prefix), unsafeAdd(pb, A, B, ""), rangeCheck(pb, unsafeAdd.result(), n, "") {
  TCHECK_LE(n + 1, NUM_BITS_FIELD_CAPACITY);
}

void AddGadget::generate_r1cs_constraints() {
  unsafeAdd.generate_r1cs_constraints();
  // The sum must equal its n bits, each forced to be boolean by the true argument.
  rangeCheck.generate_r1cs_constraints(true);
}

void AddGadget::generate_r1cs_witness() {
  unsafeAdd.generate_r1cs_witness();
  rangeCheck.generate_r1cs_witness_from_packed();
}

// ------------------------------------------------------------------ Sub

SubGadget::SubGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, unsigned int n,
                     const std::string& prefix)
    : GadgetT(pb, prefix), unsafeSub(pb, A, B, ""), rangeCheck(pb, unsafeSub.result(), n, "") {
  TCHECK_LE(n + 1, NUM_BITS_FIELD_CAPACITY);
}

void SubGadget::generate_r1cs_constraints() {
  unsafeSub.generate_r1cs_constraints();
  // A negative difference wraps to a field element with no n-bit form, so this fails when A < B: A
  // = 3, B = 5 gives p - 2.
  rangeCheck.generate_r1cs_constraints(true);
}

void SubGadget::generate_r1cs_witness() {
  unsafeSub.generate_r1cs_witness();
  // The bits are derived from the difference written just before.
  rangeCheck.generate_r1cs_witness_from_packed();
}

// ------------------------------------------------------ DynamicVariable

DynamicVariableGadget::DynamicVariableGadget(ProtoboardT& pb, const std::string& prefix)
    : GadgetT(pb, prefix) {}

DynamicVariableGadget::DynamicVariableGadget(ProtoboardT& pb, const VariableT& initial,
                                             const std::string& prefix)
    : GadgetT(pb, prefix), variables{initial} {}

const VariableT& DynamicVariableGadget::back() const {
  // A quantity built without an initial value has nothing to read until add() is called.
  TCHECK(!variables.empty()) << "a running quantity without a value";
  return variables.back();
}

// ------------------------------------------------------------- Transfer

namespace {
constexpr unsigned int kAmountBits = 96;
}  // namespace

TransferGadget::TransferGadget(ProtoboardT& pb, DynamicVariableGadget& from,
                               DynamicVariableGadget& to, const VariableT& amount,
                               const std::string& prefix)
    : GadgetT(pb, prefix),
      decrease(pb, from.back(), amount, kAmountBits, ""),
      increase(pb, to.back(), amount, kAmountBits, "") {
  // Both back() reads happened in the initializers. If from and to are the same quantity v, the
  // list gains v - amount and then v + amount, so back() ends at v + amount.
  from.add(decrease.result());
  to.add(increase.result());
}

void TransferGadget::generate_r1cs_constraints() {
  decrease.generate_r1cs_constraints();
  increase.generate_r1cs_constraints();
}

void TransferGadget::generate_r1cs_witness() {
  decrease.generate_r1cs_witness();
  increase.generate_r1cs_witness();
}

// --------------------------------------------------------- DualVariable

DualVariableGadget::DualVariableGadget(ProtoboardT& pb, unsigned int width,
                                       const std::string& prefix)
    : RangeCheckGadget(pb, width, prefix) {}

DualVariableGadget::DualVariableGadget(ProtoboardT& pb, const VariableT& packed,
                                       unsigned int width, const std::string& prefix)
    : RangeCheckGadget(pb, packed, width, prefix), fromPacked(true) {}

DualVariableGadget::DualVariableGadget(ProtoboardT& pb, const VariableArrayT& bits,
                                       const std::string& prefix)
    : RangeCheckGadget(pb, bits, prefix), fromBits(true) {}

void DualVariableGadget::generate_r1cs_witness(ProtoboardT& pb, const FieldT& value) {
  TVALIDATE(!fromPacked) << "DualVariableGadget cannot generate witness for value in packed mode";
  TVALIDATE(!fromBits) << "DualVariableGadget cannot generate witness for value in bit mode";
  // The packed value is written first, since the bits are derived from it.
  pb.val(packed) = value;
  generate_r1cs_witness_from_packed();
}

void DualVariableGadget::generate_r1cs_witness() {
  // A gadget built from a width has neither flag set and gets nothing here. It takes its value
  // through the other overload.
  if (fromPacked) {
    generate_r1cs_witness_from_packed();
  } else if (fromBits) {
    generate_r1cs_witness_from_bits();
  }
}

}  // namespace oxel
