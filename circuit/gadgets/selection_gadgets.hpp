// The ternary choice, its array and chained forms (selection by one-hot
// bits), and the expansion of a small index into one-hot bits. Members are
// declared in allocation order.
#pragma once

#include <string>
#include <vector>

#include "circuit/gadgets/logic_gadgets.hpp"

namespace oxel {

// result = b ? x : y.
class TernaryGadget : public GadgetT {
 public:
  const VariableT b;
  const VariableT x;
  const VariableT y;
  const VariableT selected;

  TernaryGadget(ProtoboardT& pb, const VariableT& b, const VariableT& x, const VariableT& y,
                const std::string& prefix);

  const VariableT& result() const { return selected; }

  // Adds (with enforceBitness) b * (1 - b) = 0, then b * (y - x) = y - result.
  void generate_r1cs_constraints(bool enforceBitness = true);
  // result = x when b holds 1, otherwise y.
  void generate_r1cs_witness();
};

// results[i] = b ? x[i] : y[i].
class ArrayTernaryGadget : public GadgetT {
 public:
  const VariableT b;
  std::vector<TernaryGadget> ternaries;
  VariableArrayT results;

  // Check: x.size() == y.size().
  ArrayTernaryGadget(ProtoboardT& pb, const VariableT& b, const std::vector<VariableT>& x,
                     const std::vector<VariableT>& y, const std::string& prefix);

  const VariableArrayT& result() const { return results; }

  // Adds b * (1 - b) = 0 once, then each ternary's constraint without bitness.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// The value whose selector bit is 1 (the highest such position when several
// are set, the constant zero when none is). The selector bits are not made
// boolean here.
class SelectGadget : public GadgetT {
 public:
  std::vector<TernaryGadget> ternaries;

  // Check: values.size() == selector.size().
  SelectGadget(ProtoboardT& pb, const Constants& constants, const std::vector<VariableT>& selector,
               const std::vector<VariableT>& values, const std::string& prefix);

  // Check: there was at least one value to select from.
  const VariableT& result() const;

  // Each ternary's constraint without bitness.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// SelectGadget over arrays, element by element; each selector bit is made
// boolean.
class ArraySelectGadget : public GadgetT {
 public:
  std::vector<ArrayTernaryGadget> ternaries;

  // Check: values.size() == selector.size(), and all arrays of one size.
  ArraySelectGadget(ProtoboardT& pb, const Constants& constants,
                    const std::vector<VariableT>& selector,
                    const std::vector<VariableArrayT>& values, const std::string& prefix);

  // Check: there was at least one array to select from.
  const VariableArrayT& result() const;

  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// bits[k] = (index == k) for k < maxBits, and the requirement that exactly one
// of them is set, i.e. that index < maxBits.
class Int2IndexArrayExpanderGadget : public GadgetT {
 public:
  const Constants& constants;
  std::vector<EqualGadget> equals;
  std::vector<UnsafeAddGadget> sums;
  VariableArrayT bits;

  // Check: maxBits <= constants.values.size().
  Int2IndexArrayExpanderGadget(ProtoboardT& pb, const Constants& constants, const VariableT& index,
                               unsigned int maxBits, const std::string& prefix);

  const VariableArrayT& result() const { return bits; }

  // For each k the constraints of equals[k] and sums[k], then lastSum * 1 = one.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

}  // namespace oxel
