#pragma once
// A rank-1 constraint A * B = C over full linear combinations, as gadgets
// write it. Boards store constraints in light form (see
// snark/constraints/r1cs_constraint_system.hpp).

#include <initializer_list>
#include <vector>

#include "libsnark/relations/variable.hpp"

namespace libsnark {

template <typename FieldT>
class r1cs_constraint {
public:
    linear_combination<FieldT> a, b, c;

    r1cs_constraint() = default;
    r1cs_constraint(const linear_combination<FieldT>& a, const linear_combination<FieldT>& b,
                    const linear_combination<FieldT>& c)
        : a(a), b(b), c(c) {}
    r1cs_constraint(const std::initializer_list<linear_combination<FieldT>>& A,
                    const std::initializer_list<linear_combination<FieldT>>& B,
                    const std::initializer_list<linear_combination<FieldT>>& C) {
        for (const auto& lc : A) a = a + lc;
        for (const auto& lc : B) b = b + lc;
        for (const auto& lc : C) c = c + lc;
    }

    bool operator==(const r1cs_constraint<FieldT>& other) const {
        return a == other.a && b == other.b && c == other.c;
    }
};

// Entry 0 of a full assignment is the constant one, entry i the value of variable i.
template <typename FieldT>
using r1cs_variable_assignment = std::vector<FieldT>;
template <typename FieldT>
using r1cs_primary_input = std::vector<FieldT>;
template <typename FieldT>
using r1cs_auxiliary_input = std::vector<FieldT>;

}  // namespace libsnark

#include "snark/constraints/r1cs_constraint_system.hpp"
