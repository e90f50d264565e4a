#pragma once
// Poseidon hashes inside circuits.
//
// The constraints of a full permutation are built once per parameter set
// and process, by a master gadget on a board of its own. Every hash is a
// copy: it allocates the same number of variables as the master (inputs
// excepted) in one consecutive block on the caller's board, appends one
// light instance per master constraint (the copy translates the master's
// variable indices to its own), and computes its witness by running the
// master's witness on the master board in per-thread value mode and copying
// the values back.
//
// Copy layout: own variables offset .. offset + 3S (S = number of S-boxes);
// own variable offset + j stands for master variable n + 1 + j; the output is
// the last one.
//
// The instances point at the copy: a copy whose constraints were generated
// must stay at its address. Copying or moving such a copy is a broken
// invariant (Check); copies made earlier (while containers are filled) are fine.

#include <cstdint>
#include <mutex>
#include <string>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libsnark/gadgetlib1/gadget.hpp"
#include "snark/constraints/constraint_light.hpp"
#include "snark/poseidon/master_slot.hpp"
#include "snark/poseidon/poseidon_permutation.hpp"

namespace ethsnarks {

template <unsigned param_t, unsigned param_c, unsigned param_F, unsigned param_P, unsigned nInputs,
          unsigned nOutputs, bool constrainOutputs = true>
class Poseidon_gadget_T : public libsnark::gadget<FieldT>, public libsnark::ITranslator {
    static_assert(constrainOutputs && nOutputs == 1, "a Poseidon copy has one constrained output");

public:
    using MasterT = Master_Poseidon_gadget_T<param_t, param_c, param_F, param_P, nInputs, nOutputs, constrainOutputs>;

    MasterT* master;
    libsnark::pb_variable_array<FieldT> inputs;
    std::uint32_t offset;
    libsnark::pb_variable<FieldT> output;

    // Allocates the copy's variables; exactly nInputs inputs.
    Poseidon_gadget_T(libsnark::protoboard<FieldT>& pb, const libsnark::pb_variable_array<FieldT>& in_inputs,
                      const std::string& annotation_prefix)
        : libsnark::gadget<FieldT>(pb, annotation_prefix), master(get_master()), inputs(in_inputs), offset(0),
          output(0) {
        TCHECK_EQ(inputs.size(), std::size_t(nInputs)) << "Poseidon copy " << annotation_prefix << " inputs";
        offset = pb.next_free_var;
        const std::size_t own = master->board().next_free_var - 1 - inputs.size();
        for (std::size_t j = 0; j < own; ++j) pb.allocate_var_index();
        output = libsnark::pb_variable<FieldT>(translate(master->outputs.back().index));
    }

    // Member-wise copy, allowed only while the source has no constraints
    // (its instances would otherwise name it, not the copy).
    Poseidon_gadget_T(const Poseidon_gadget_T& other)
        : libsnark::gadget<FieldT>(other),
          libsnark::ITranslator(other),
          master(other.master),
          inputs(other.inputs),
          offset(other.offset),
          output(other.output) {
        TCHECK(!other.constraints_generated)
            << "Poseidon copy " << other.annotation_prefix
            << " is copied or moved after its constraints were generated; its constraints refer to its address";
    }
    Poseidon_gadget_T& operator=(const Poseidon_gadget_T&) = delete;

    // The master of this parameter set, built on the first call in the process.
    static MasterT* get_master() {
        static MasterSlot<MasterT> slot;
        return slot.get([](libsnark::protoboard<FieldT>& master_pb) {
            libsnark::pb_variable_array<FieldT> dummy_inputs;
            dummy_inputs.allocate(master_pb, nInputs, ".dummy_inputs");
            auto built = std::make_unique<MasterT>(master_pb, dummy_inputs, ".poseidon_master");
            built->generate_r1cs_constraints();
            master_pb.use_thread_values = true;
            return built;
        });
    }

    // 0 -> 0; 1..n -> the inputs; above -> the copy's own variables.
    std::uint32_t translate(std::uint32_t i) const override {
        if (i == 0) return 0;
        const std::uint32_t n = std::uint32_t(inputs.size());
        if (i <= n) return inputs[i - 1].index;
        return offset + i - n - 1;
    }

    // Exchanges A and B of the set's master constraints, once per process.
    void swapAB() override {
        static std::once_flag flag;
        std::call_once(flag, [this] {
            for (auto& constraint : master->board().constraint_system.constraints) constraint->swapAB();
        });
    }

    // Appends one instance per master constraint, in the master's order.
    void generate_r1cs_constraints() {
        constraints_generated = true;
        auto& system = pb.constraint_system;
        const auto& master_constraints = master->board().constraint_system.constraints;
        for (const auto& constraint : master_constraints) {
            // The master board receives its constraints only through add_constraint: all light.
            const auto* light = static_cast<const libsnark::r1cs_constraint_light<FieldT>*>(constraint.get());
            system.add_constraint(
                std::unique_ptr<libsnark::IConstraint<FieldT>>(new libsnark::r1cs_constraint_light_instance<FieldT>(light, this)));
        }
    }

    // The inputs must hold their values; fills every own variable.
    void generate_r1cs_witness() const {
        libsnark::protoboard<FieldT>& master_pb = master->board();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            master_pb.val(libsnark::variable<FieldT>(libsnark::var_index_t(i + 1))) = pb.val(inputs[i]);
        master->generate_r1cs_witness();
        const std::size_t own = master_pb.num_variables() - inputs.size();
        const std::uint32_t first_master = std::uint32_t(inputs.size()) + 1;
        for (std::size_t j = 0; j < own; ++j)
            pb.val(libsnark::variable<FieldT>(offset + std::uint32_t(j))) =
                master_pb.val(libsnark::variable<FieldT>(first_master + std::uint32_t(j)));
    }

    const libsnark::pb_variable<FieldT>& result() const { return output; }

private:
    bool constraints_generated = false;
};

}  // namespace ethsnarks
