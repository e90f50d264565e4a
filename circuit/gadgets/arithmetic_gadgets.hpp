// Sum and difference with a range check, running quantities and the transfer
// of an amount between two of them, and the dual variable (a value held both
// as one field element and as its bits). Members are declared in allocation
// order.
#pragma once

#include <string>
#include <vector>

#include "circuit/gadgets/logic_gadgets.hpp"
#include "libsnark/gadgetlib1/gadgets/basic_gadgets.hpp"

namespace oxel {

using RangeCheckGadget = libsnark::dual_variable_gadget<FieldT>;

// result = A + B, required to be an n-bit number.
class AddGadget : public GadgetT {
 public:
  UnsafeAddGadget unsafeAdd;
  RangeCheckGadget rangeCheck;

  // Check: n + 1 <= NUM_BITS_FIELD_CAPACITY.
  AddGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, unsigned int n,
            const std::string& prefix);

  const VariableT& result() const { return unsafeAdd.result(); }

  // The constraint of unsafeAdd, then the n-bit range check of the sum.
  void generate_r1cs_constraints();
  // A sum that does not fit gets its n low bits: the packing constraint fails.
  void generate_r1cs_witness();
};

// result = A - B, required to be an n-bit number (so A >= B).
class SubGadget : public GadgetT {
 public:
  UnsafeSubGadget unsafeSub;
  RangeCheckGadget rangeCheck;

  // Check: n + 1 <= NUM_BITS_FIELD_CAPACITY.
  SubGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, unsigned int n,
            const std::string& prefix);

  const VariableT& result() const { return unsafeSub.result(); }

  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// The successive values of one quantity, oldest first. Gadgets that change
// the quantity append their result; later gadgets read back().
class DynamicVariableGadget : public GadgetT {
 public:
  std::vector<VariableT> variables;

  DynamicVariableGadget(ProtoboardT& pb, const std::string& prefix);
  DynamicVariableGadget(ProtoboardT& pb, const VariableT& initial, const std::string& prefix);

  void add(const VariableT& variable) { variables.push_back(variable); }
  // Check: the quantity has a value.
  const VariableT& back() const;
};

// Moves amount from one running quantity to another: from decreases (it must
// hold at least the amount) and to increases (it must stay within 96 bits).
class TransferGadget : public GadgetT {
 public:
  SubGadget decrease;
  AddGadget increase;

  // Appends the reduced value to from and then the increased value to to.
  TransferGadget(ProtoboardT& pb, DynamicVariableGadget& from, DynamicVariableGadget& to,
                 const VariableT& amount, const std::string& prefix);

  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// The published dual variable with the direction it was built in, so that the
// witness takes its value from the right side.
class DualVariableGadget : public RangeCheckGadget {
 public:
  bool fromPacked = false;
  bool fromBits = false;

  // Allocates packed, then width bits.
  DualVariableGadget(ProtoboardT& pb, unsigned int width, const std::string& prefix);
  // Uses packed, allocates width bits.
  DualVariableGadget(ProtoboardT& pb, const VariableT& packed, unsigned int width,
                     const std::string& prefix);
  // Uses the bits, allocates packed.
  DualVariableGadget(ProtoboardT& pb, const VariableArrayT& bits, const std::string& prefix);

  // Writes value into packed and its low bits into bits. Validate: the gadget
  // was built from a width.
  void generate_r1cs_witness(ProtoboardT& pb, const FieldT& value);
  // Bits from packed, or packed from the bits, as the gadget was built.
  void generate_r1cs_witness();
};

}  // namespace oxel
