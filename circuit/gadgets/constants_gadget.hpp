// The circuit-wide constant numbers as board variables, each pinned to its
// value by one constraint. Every circuit holds one and hands it to the
// gadgets that need a constant as a variable.
#pragma once

#include <string>
#include <vector>

#include "circuit/utils/constants.hpp"
#include "ethsnarks/ethsnarks.hpp"

namespace oxel {

using ethsnarks::ConstraintT;
using ethsnarks::FieldT;
using ethsnarks::GadgetT;
using ethsnarks::LinearCombinationT;
using ethsnarks::ProtoboardT;
using ethsnarks::VariableArrayT;
using ethsnarks::VariableT;

class Constants : public GadgetT {
 public:
  // Allocated in this order, one variable each.
  const VariableT zero;
  const VariableT one;
  const VariableT two;
  const VariableT three;
  const VariableT four;
  const VariableT five;
  const VariableT six;
  const VariableT seven;
  const VariableT eight;
  const VariableT nine;
  const VariableT ten;
  const VariableT _1000;
  const VariableT _1001;
  const VariableT _10000;
  const VariableT _100000;
  const VariableT fixedBase;  // 10^18
  const VariableT maxAmount;  // 2^96 - 1
  const VariableT txTypeTransfer;
  const VariableT txTypeWithdrawal;

  // zero .. ten: entry i is the variable of value i.
  std::vector<VariableT> values;

  // Checks that the field has NUM_BITS_MAX_VALUE bits and
  // NUM_BITS_FIELD_CAPACITY bits of capacity.
  Constants(ProtoboardT& pb, const std::string& prefix);

  // Adds member * 1 = value for each member in declaration order.
  void generate_r1cs_constraints();
  // Writes each member's value.
  void generate_r1cs_witness();
};

}  // namespace oxel
