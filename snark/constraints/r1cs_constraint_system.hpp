#pragma once
// The constraint system of a board: every constraint in light form, in the
// order added, owned through IConstraint pointers.

#include <cstdint>
#include <memory>
#include <vector>

#include "libsnark/relations/constraint_satisfaction_problems/r1cs/r1cs.hpp"
#include "snark/constraints/constraint_light.hpp"

namespace libsnark {

template <typename FieldT>
class r1cs_constraint_system {
public:
    std::uint64_t primary_input_size = 0;
    std::uint64_t auxiliary_input_size = 0;
    std::vector<std::unique_ptr<IConstraint<FieldT>>> constraints;

    r1cs_constraint_system() = default;
    r1cs_constraint_system(const r1cs_constraint_system&) = delete;
    r1cs_constraint_system& operator=(const r1cs_constraint_system&) = delete;
    r1cs_constraint_system(r1cs_constraint_system&&) = default;
    r1cs_constraint_system& operator=(r1cs_constraint_system&&) = default;

    // Converts the constraint term by term (no term merged, reordered or
    // dropped), interning each coefficient in the process-wide table.
    void add_constraint(const r1cs_constraint<FieldT>& constraint) {
        constraints.push_back(libsnark::make_unique<r1cs_constraint_light<FieldT>>(
            to_light(constraint.a), to_light(constraint.b), to_light(constraint.c)));
    }

    // Appends an already built constraint (a Poseidon copy's instances).
    void add_constraint(std::unique_ptr<IConstraint<FieldT>> constraint) {
        constraints.push_back(std::move(constraint));
    }

    std::size_t num_constraints() const { return constraints.size(); }
    std::size_t num_inputs() const { return primary_input_size; }
    std::size_t num_variables() const { return primary_input_size + auxiliary_input_size; }

    // True when A * B = C holds for every constraint under the full
    // assignment (entry 0 = one). Every constraint is evaluated, in parallel.
    bool is_satisfied(const std::vector<FieldT>& full_assignment) const {
        const std::int64_t n = std::int64_t(constraints.size());
        bool satisfied = true;
        // Field arithmetic on what is there: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static) reduction(&& : satisfied)
        for (std::int64_t i = 0; i < n; ++i) {
            const IConstraint<FieldT>& constraint = *constraints[std::size_t(i)];
            const FieldT a = constraint.evaluateA(full_assignment);
            const FieldT b = constraint.evaluateB(full_assignment);
            const FieldT c = constraint.evaluateC(full_assignment);
            if (!(a * b == c)) satisfied = false;
        }
        return satisfied;
    }

    // Position of the first constraint that does not hold, or -1 (a
    // debugging aid for circuit builders; sequential).
    std::int64_t first_unsatisfied(const std::vector<FieldT>& full_assignment) const {
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            const IConstraint<FieldT>& constraint = *constraints[i];
            if (!(constraint.evaluateA(full_assignment) * constraint.evaluateB(full_assignment) ==
                  constraint.evaluateC(full_assignment)))
                return std::int64_t(i);
        }
        return -1;
    }

private:
    static std::vector<linear_term_light> to_light(const linear_combination<FieldT>& lc) {
        ConstantStorage<FieldT>& table = ConstantStorage<FieldT>::getInstance();
        std::vector<linear_term_light> terms;
        terms.reserve(lc.terms.size());
        for (const linear_term<FieldT>& term : lc.terms)
            terms.push_back(linear_term_light{term.index, table.findOrAppend(term.coeff)});
        return terms;
    }
};

}  // namespace libsnark
