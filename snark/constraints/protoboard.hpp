#pragma once
// The board every circuit is built on. Entry 0 of `values` holds the
// constant one and variable i lives at entry i, so `values` is itself the
// full assignment that evaluation and proving read.
//
// A board can be switched (once, for good) to per-thread value mode: then
// every thread reads and writes its own values, so one shared board (a
// Poseidon master) serves witness computations on many threads at once.

#include <cstdint>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libsnark/relations/constraint_satisfaction_problems/r1cs/r1cs.hpp"
#include "libsnark/relations/variable.hpp"
#include "snark/constraints/r1cs_constraint_system.hpp"

namespace libsnark {

using lc_index_t = std::uint64_t;

template <typename FieldT>
class pb_linear_combination;

template <typename FieldT>
class protoboard {
public:
    FieldT constant_term;
    std::uint32_t next_free_var;
    std::uint64_t next_free_lc;
    bool use_thread_values;
    std::vector<FieldT> values;
    r1cs_constraint_system<FieldT> constraint_system;
    std::vector<FieldT> lc_values;

    // The calling thread's values for every board in per-thread mode.
    static thread_local std::vector<FieldT> thread_values;
    static thread_local std::vector<FieldT> thread_lc_values;

    protoboard()
        : constant_term(FieldT::one()),
          next_free_var(1),
          next_free_lc(0),
          use_thread_values(false),
          values(1, FieldT::one()) {}

    protoboard(const protoboard&) = delete;
    protoboard& operator=(const protoboard&) = delete;

    // ---- allocation

    std::uint32_t allocate_var_index(const std::string& annotation = "") {
        ++constraint_system.auxiliary_input_size;
        values.emplace_back(FieldT::zero());
        return next_free_var++;
    }

    lc_index_t allocate_lc_index() {
        lc_values.emplace_back(FieldT::zero());
        return next_free_lc++;
    }

    // ---- values

    FieldT& val(const variable<FieldT>& var) {
        TASSERT(var.index < values.size()) << "var.index < values.size()";
        if (!use_thread_values) return var.index == 0 ? constant_term : values[var.index];
        if (var.index == 0) return constant_term;
        return thread_slot(thread_values, values.size())[var.index];
    }

    FieldT val(const variable<FieldT>& var) const {
        TASSERT(var.index < values.size()) << "var.index < values.size()";
        if (var.index == 0) return constant_term;
        if (!use_thread_values) return values[var.index];
        return thread_slot(thread_values, values.size())[var.index];
    }

    FieldT& lc_val(const pb_linear_combination<FieldT>& lc) {
        if (lc.is_variable) return val(variable<FieldT>(var_index_t(lc.index)));
        TASSERT(lc.index < lc_values.size()) << "lc.index < lc_values.size()";
        if (!use_thread_values) return lc_values[lc.index];
        return thread_slot(thread_lc_values, lc_values.size())[lc.index];
    }

    FieldT lc_val(const pb_linear_combination<FieldT>& lc) const {
        if (lc.is_variable) return val(variable<FieldT>(var_index_t(lc.index)));
        TASSERT(lc.index < lc_values.size()) << "lc.index < lc_values.size()";
        if (!use_thread_values) return lc_values[lc.index];
        return thread_slot(thread_lc_values, lc_values.size())[lc.index];
    }

    // ---- constraints

    // The annotation is dropped: annotations never change the circuit.
    void add_r1cs_constraint(const r1cs_constraint<FieldT>& constraint, const std::string& annotation = "") {
        constraint_system.add_constraint(constraint);
    }

    std::size_t num_constraints() const { return constraint_system.num_constraints(); }
    std::size_t num_variables() const { return next_free_var - 1; }
    std::size_t num_inputs() const { return constraint_system.primary_input_size; }

    void set_input_sizes(const std::size_t primary_input_size) {
        TASSERT(primary_input_size <= num_variables()) << "primary_input_size <= num_variables()";
        constraint_system.primary_input_size = primary_input_size;
        constraint_system.auxiliary_input_size = num_variables() - primary_input_size;
    }

    bool is_satisfied() const { return constraint_system.is_satisfied(values); }

    // `values` itself: entry 0 is one, entry i the value of variable i.
    const std::vector<FieldT>& full_variable_assignment() const { return values; }

    std::vector<FieldT> primary_input() const {
        return std::vector<FieldT>(values.begin() + 1, values.begin() + 1 + std::ptrdiff_t(num_inputs()));
    }
    std::vector<FieldT> auxiliary_input() const {
        return std::vector<FieldT>(values.begin() + 1 + std::ptrdiff_t(num_inputs()), values.end());
    }

    r1cs_constraint_system<FieldT>& get_constraint_system() { return constraint_system; }
    const r1cs_constraint_system<FieldT>& get_constraint_system() const { return constraint_system; }

private:
    // The thread's vector, grown with zeros to at least `size` (never shrunk).
    static std::vector<FieldT>& thread_slot(std::vector<FieldT>& thread_vector, std::size_t size) {
        if (thread_vector.size() < size) thread_vector.resize(size, FieldT::zero());
        return thread_vector;
    }
};

template <typename FieldT>
thread_local std::vector<FieldT> protoboard<FieldT>::thread_values;
template <typename FieldT>
thread_local std::vector<FieldT> protoboard<FieldT>::thread_lc_values;

}  // namespace libsnark

#include "libsnark/gadgetlib1/pb_variable.hpp"
