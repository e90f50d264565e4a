#pragma once
// The Poseidon permutation gadget (ethsnarks' layout) for a parameter set
// given at run time. Master_Poseidon_gadget_T fixes the set at compile time.
//
// Layout on its board, after the inputs:
//   round by round (first, F/2 - 1 full, P partial, F/2 - 1 full, last) and
//   S-box by S-box: x2, x4, x5; then the nOutputs output variables (only when
//   the outputs are constrained).
// Constraints in the same order: three per S-box, then one per output:
//   (output combination) * 1 = output variable.

#include <string>
#include <vector>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "snark/poseidon/poseidon_params.hpp"
#include "snark/poseidon/poseidon_round.hpp"

namespace ethsnarks {

struct PoseidonShape {
    unsigned t;         // state width
    unsigned c;         // S-boxes of a partial round
    unsigned F;         // full rounds (even)
    unsigned P;         // partial rounds
    unsigned nInputs;
    unsigned nOutputs;
    bool constrainOutputs;

    unsigned num_sboxes() const { return F * t + P * c; }
    unsigned num_constraints() const { return 3 * num_sboxes() + (constrainOutputs ? nOutputs : 0); }
};

class PoseidonPermutation_gadget : public libsnark::gadget<FieldT> {
public:
    const PoseidonShape shape;
    const PoseidonConstants& constants;
    std::vector<Poseidon_Round> rounds;            // in round order
    libsnark::pb_variable_array<FieldT> outputs;   // empty unless the outputs are constrained

    // Allocates the S-boxes round by round, then the outputs.
    PoseidonPermutation_gadget(libsnark::protoboard<FieldT>& pb, const PoseidonShape& shape,
                               const libsnark::pb_variable_array<FieldT>& inputs, const std::string& annotation_prefix);

    // Adds 3 constraints per S-box in round order, then output combination * 1 = output.
    void generate_r1cs_constraints();
    // The inputs must hold their values; fills every S-box variable and the outputs.
    void generate_r1cs_witness() const;

    // The permutation's results as combinations (the last round's mixed state).
    const std::vector<PoseidonLC>& output_combinations() const { return rounds.back().outputs; }

    libsnark::protoboard<FieldT>& board() const { return pb; }
};

template <unsigned param_t, unsigned param_c, unsigned param_F, unsigned param_P, unsigned nInputs,
          unsigned nOutputs, bool constrainOutputs = true>
class Master_Poseidon_gadget_T : public PoseidonPermutation_gadget {
public:
    static constexpr PoseidonShape SHAPE{param_t, param_c, param_F, param_P, nInputs, nOutputs, constrainOutputs};

    Master_Poseidon_gadget_T(libsnark::protoboard<FieldT>& pb, const libsnark::pb_variable_array<FieldT>& inputs,
                             const std::string& annotation_prefix)
        : PoseidonPermutation_gadget(pb, SHAPE, inputs, annotation_prefix) {}
};

}  // namespace ethsnarks
