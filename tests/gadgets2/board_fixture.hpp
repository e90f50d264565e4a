#pragma once
// A fresh board per test, with the field set up once.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libsnark/gadgetlib1/protoboard.hpp"
#include "snark/curve/field.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace gadgets2_test {

using FieldT = ethsnarks::FieldT;
using Board = libsnark::protoboard<FieldT>;

// Indices of every constraint of the board that does not hold.
inline std::vector<size_t> unsatisfiedConstraints(const Board& board) {
    std::vector<size_t> out;
    const auto& constraints = board.constraint_system.constraints;
    for (size_t i = 0; i < constraints.size(); ++i) {
        const auto& c = *constraints[i];
        if (!(c.evaluateA(board.values) * c.evaluateB(board.values) == c.evaluateC(board.values)))
            out.push_back(i);
    }
    return out;
}

class BoardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }

    std::vector<size_t> unsatisfied() const { return unsatisfiedConstraints(pb); }

    libsnark::pb_variable<FieldT> variable(const FieldT& value) {
        libsnark::pb_variable<FieldT> v;
        v.allocate(pb, "");
        pb.val(v) = value;
        return v;
    }

    Board pb;
};

}  // namespace gadgets2_test
