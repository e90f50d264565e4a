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

// Counts the variables and constraints that a gadget adds to the board.
struct Growth {
  size_t variables;
  size_t constraints;
};

}  // namespace testing
}  // namespace oxel
