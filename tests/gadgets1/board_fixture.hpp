// A fresh board per test, with helpers to place values on it and to see which
// constraints fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "circuit/gadgets/math_gadgets.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel {
namespace testing {

inline void initField() {
  static const bool ready = [] {
    libff::init_mcl_bn128_params();
    return true;
  }();
  (void)ready;
}

// 2^bits as a field element.
inline FieldT pow2(unsigned int bits) { return FieldT(2) ^ static_cast<unsigned long>(bits); }

// Whether every constraint of the board holds, checked one after another
// (cheaper than the parallel check for the small boards of these tests).
inline bool holds(const ProtoboardT& board) {
  return board.constraint_system.first_unsatisfied(board.values) < 0;
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override { initField(); }

  // A fresh variable holding value.
  VariableT var(const FieldT& value) {
    VariableT v;
    v.allocate(pb, "");
    pb.val(v) = value;
    return v;
  }
  VariableT var(long value) { return var(FieldT(value)); }

  FieldT val(const VariableT& v) const { return pb.val(v); }

  // Positions of the constraints that do not hold.
  std::vector<size_t> failing() const {
    std::vector<size_t> positions;
    const auto& constraints = pb.constraint_system.constraints;
    for (size_t i = 0; i < constraints.size(); ++i) {
      const auto& c = *constraints[i];
      if (!(c.evaluateA(pb.values) * c.evaluateB(pb.values) == c.evaluateC(pb.values))) {
        positions.push_back(i);
      }
    }
    return positions;
  }

  bool satisfied() const { return holds(pb); }

  size_t numVariables() const { return pb.num_variables(); }
  size_t numConstraints() const { return pb.num_constraints(); }

  ProtoboardT pb;
};

// A board of its own with the circuit constants on it (constrained and
// filled), for tables of cases that each need a clean board.
class ConstantsBoard {
 public:
  ConstantsBoard() : constants(pb, "constants") {
    constants.generate_r1cs_constraints();
    constants.generate_r1cs_witness();
  }

  VariableT var(const FieldT& value) {
    VariableT v;
    v.allocate(pb, "");
    pb.val(v) = value;
    return v;
  }
  VariableT var(long value) { return var(FieldT(value)); }

  // Builds a gadget, adds its constraints and fills its witness, checking
  // how many variables and constraints it adds. Returns the positions,
  // counted from the gadget's first constraint, of those that fail.
  template <typename Build>
  std::vector<size_t> run(Build build, size_t expectedVariables, size_t expectedConstraints) {
    const size_t variablesBefore = pb.num_variables();
    const size_t constraintsBefore = pb.num_constraints();
    auto gadget = build(pb, constants);
    EXPECT_EQ(pb.num_variables() - variablesBefore, expectedVariables);
    gadget.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints() - constraintsBefore, expectedConstraints);
    gadget.generate_r1cs_witness();
    std::vector<size_t> failing;
    const auto& constraints = pb.constraint_system.constraints;
    for (size_t i = 0; i < constraints.size(); ++i) {
      const auto& c = *constraints[i];
      if (!(c.evaluateA(pb.values) * c.evaluateB(pb.values) == c.evaluateC(pb.values))) {
        failing.push_back(i - constraintsBefore);
      }
    }
    return failing;
  }

  const bool fieldReady = (initField(), true);
  ProtoboardT pb;
  Constants constants;
};

}  // namespace testing
}  // namespace oxel
