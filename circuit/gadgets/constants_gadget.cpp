/*
 * Allocates one board variable per circuit-wide constant and pins each to its number with a
 * constraint against the board's constant-one variable. One private table pairs each member with
 * its value and label, and both the constraint pass and the witness pass walk it. A constant added
 * to the class therefore needs an entry there to be constrained and filled. The constructor also
 * checks the field's size and capacity against the bit counts other gadgets assume.
 */
#include "circuit/gadgets/constants_gadget.hpp"

#include <utility>

#include "circuit/utils/utils.hpp"
#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {
namespace {

// The members with their values and labels, in declaration order.
std::vector<std::pair<const VariableT*, std::pair<FieldT, const char*>>> table(const Constants& c) {
  // The table is built afresh on each call from the members' addresses, so its entries are only
  // valid while c lives. The largest value is a decimal string because it exceeds 64 bits.
  return {
      {&c.zero, {FieldT::zero(), ".zero"}},
      {&c.one, {FieldT::one(), ".one"}},
      {&c.two, {FieldT(2), ".two"}},
      {&c.three, {FieldT(3), ".three"}},
      {&c.four, {FieldT(4), ".four"}},
      {&c.five, {FieldT(5), ".five"}},
      {&c.six, {FieldT(6), ".six"}},
      {&c.seven, {FieldT(7), ".seven"}},
      {&c.eight, {FieldT(8), ".eight"}},
      {&c.nine, {FieldT(9), ".nine"}},
      {&c.ten, {FieldT(10), ".ten"}},
      {&c._1000, {FieldT(1000), "._1000"}},
      {&c._1001, {FieldT(1001), "._1001"}},
      {&c._10000, {FieldT(10000), "._10000"}},
      {&c._100000, {FieldT(100000), "._100000"}},
      {&c.fixedBase, {FieldT("1000000000000000000"), ".fixedBase"}},
      {&c.maxAmount, {FieldT("79228162514264337593543950335"), ".maxAmount"}},
      {&c.txTypeTransfer, {FieldT(3), ".txTypeTransfer"}},
      {&c.txTypeWithdrawal, {FieldT(2), ".txTypeWithdrawal"}},
  };
}

}  // namespace

Constants::Constants(ProtoboardT& pb, const std::string& prefix)
    : GadgetT(pb, prefix),
      zero(allocatedVariable(pb)),
      one(allocatedVariable(pb)),
      two(allocatedVariable(pb)),
      three(allocatedVariable(pb)),
      four(allocatedVariable(pb)),
      five(allocatedVariable(pb)),
      six(allocatedVariable(pb)),
      seven(allocatedVariable(pb)),
      eight(allocatedVariable(pb)),
      nine(allocatedVariable(pb)),
      ten(allocatedVariable(pb)),
      _1000(allocatedVariable(pb)),
      _1001(allocatedVariable(pb)),
      _10000(allocatedVariable(pb)),
      _100000(allocatedVariable(pb)),
      fixedBase(allocatedVariable(pb)),
      maxAmount(allocatedVariable(pb)),
      txTypeTransfer(allocatedVariable(pb)),
      txTypeWithdrawal(allocatedVariable(pb)) {
  TCHECK_EQ(NUM_BITS_MAX_VALUE, FieldT::size_in_bits());
  TCHECK_EQ(NUM_BITS_FIELD_CAPACITY, FieldT::capacity());
  // values[i] holds the variable for the number i, from 0 to 10.
  values = {zero, one, two, three, four, five, six, seven, eight, nine, ten};
}

void Constants::generate_r1cs_constraints() {
  for (const auto& entry : table(*this)) {
    LinearCombinationT value;
    // Variable 0 is the board's constant one, so value is the constant itself and the constraint
    // reads member * 1 = value.
    value.add_term(libsnark::variable<FieldT>(0), entry.second.first);
    pb.add_r1cs_constraint(ConstraintT(*entry.first, FieldT::one(), value),
                           annotation_prefix + entry.second.second);
  }
}

void Constants::generate_r1cs_witness() {
  for (const auto& entry : table(*this)) {
    pb.val(*entry.first) = entry.second.first;
  }
}

}  // namespace oxel
