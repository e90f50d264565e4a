/*
 * Builds the Poseidon permutation circuit for a shape given at run time. The constructor checks
 * the shape, fetches the shared constants and chains Poseidon_Round gadgets. Each round's input
 * state is the previous round's output combinations, so only S-box variables, plus optional output
 * variables, are allocated. Constraint and witness generation both walk the rounds in order, then
 * handle the outputs.
 */
#include "snark/poseidon/poseidon_permutation.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

PoseidonPermutation_gadget::PoseidonPermutation_gadget(libsnark::protoboard<FieldT>& pb, const PoseidonShape& shape,
                                                       const libsnark::pb_variable_array<FieldT>& inputs,
                                                       const std::string& annotation_prefix)
    : libsnark::gadget<FieldT>(pb, annotation_prefix),
      shape(shape),
      constants(poseidon_params(shape.t, shape.F, shape.P)) {
    // The full rounds split into two equal halves. Each run of rounds is first, half - 1, P, half
    // - 1, last, which totals F + P, the size of constants.C. For F = 8 and P = 57 that is 1 + 3 +
    // 57 + 3 + 1 = 65.
    TCHECK(shape.F >= 2 && shape.F % 2 == 0) << "Poseidon needs an even number (at least 2) of full rounds";
    // A partial round puts S-boxes on elements 0 .. c-1, so c must lie in 1..t.
    TCHECK(shape.c >= 1 && shape.c <= shape.t) << "Poseidon capacity " << shape.c << " with state width " << shape.t;
    // Fewer than t inputs is allowed, because a round treats state elements past its size as zero.
    TCHECK_LE(inputs.size(), shape.t) << "Poseidon inputs";
    TCHECK(shape.nOutputs >= 1 && shape.nOutputs <= shape.t) << "Poseidon outputs";

    const unsigned t = shape.t;
    const unsigned half = shape.F / 2;
    rounds.reserve(shape.F + shape.P);
    unsigned round = 0;
    // The lambda advances `round`, which indexes both constants.C and the annotation. The state is
    // passed by value, as a copy of the previous round's outputs.
    auto add_round = [&](unsigned nSBox, std::vector<PoseidonLC> state, unsigned nOut, const char* kind) {
        rounds.emplace_back(pb, constants.C[round], constants.M, t, nSBox, std::move(state), nOut,
                            FMT(annotation_prefix, ".%s[%u]", kind, round));
        ++round;
    };

    std::vector<PoseidonLC> first_state(inputs.begin(), inputs.end());
    add_round(t, std::move(first_state), t, "first_round");
    for (unsigned i = 1; i < half; ++i) add_round(t, rounds.back().outputs, t, "prefix_full_rounds");
    // Partial rounds allocate only shape.c S-boxes.
    for (unsigned i = 0; i < shape.P; ++i) add_round(shape.c, rounds.back().outputs, t, "partial_rounds");
    for (unsigned i = 1; i < half; ++i) add_round(t, rounds.back().outputs, t, "suffix_full_rounds");
    // The last round builds only the nOutputs combinations that are needed.
    add_round(t, rounds.back().outputs, shape.nOutputs, "last_round");

    // The output variables are allocated after every S-box variable.
    if (shape.constrainOutputs) outputs.allocate(pb, shape.nOutputs, FMT(annotation_prefix, ".output"));
}

void PoseidonPermutation_gadget::generate_r1cs_constraints() {
    for (const Poseidon_Round& round : rounds) round.generate_r1cs_constraints();
    if (!shape.constrainOutputs) return;
    const std::vector<PoseidonLC>& results = output_combinations();
    // Each constraint (combination) * 1 = variable pins an output variable to the last round's
    // mixed state.
    for (unsigned i = 0; i < shape.nOutputs; ++i)
        pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(results[i], ONE, outputs[i]), ".output = lc * 1");
}

void PoseidonPermutation_gadget::generate_r1cs_witness() const {
    // The rounds must run in order, because a round's witness evaluates combinations over S-box
    // variables that earlier rounds filled.
    for (const Poseidon_Round& round : rounds) round.generate_r1cs_witness();
    if (!shape.constrainOutputs) return;
    const std::vector<PoseidonLC>& results = output_combinations();
    for (unsigned i = 0; i < shape.nOutputs; ++i) pb.val(outputs[i]) = lc_value(pb, results[i]);
}

}  // namespace ethsnarks
