#include "snark/poseidon/poseidon_round.hpp"

#include "lib_utils/tarvik/utils/region_failure.hpp"

namespace ethsnarks {

namespace {
constexpr std::size_t PARALLEL_OUTPUT_TERMS = 1 << 16;
}  // namespace

FieldT lc_value(const libsnark::protoboard<FieldT>& pb, const PoseidonLC& lc) {
    FieldT sum = FieldT::zero();
    for (const auto& term : lc.terms) sum += term.coeff * pb.val(libsnark::variable<FieldT>(term.index));
    return sum;
}

Poseidon_Round::Poseidon_Round(libsnark::protoboard<FieldT>& pb, const FieldT& c_i, const std::vector<FieldT>& M,
                               unsigned t, unsigned nSBox, std::vector<PoseidonLC> in_state, unsigned nOutputs,
                               const std::string& annotation_prefix)
    : libsnark::gadget<FieldT>(pb, annotation_prefix),
      c_i(c_i),
      M(&M),
      t(t),
      state(std::move(in_state)),
      sboxes(make_sboxes(pb, nSBox, annotation_prefix)),
      outputs(make_outputs(c_i, M, t, state, sboxes, nOutputs)) {}

std::vector<FifthPower_gadget> Poseidon_Round::make_sboxes(libsnark::protoboard<FieldT>& pb, unsigned nSBox,
                                                           const std::string& annotation_prefix) {
    std::vector<FifthPower_gadget> result;
    result.reserve(nSBox);
    for (unsigned h = 0; h < nSBox; ++h) result.emplace_back(pb, FMT(annotation_prefix, ".sbox[%u]", h));
    return result;
}

// Output i = sum over s of M[i][s] * (element s after the S-box layer): the
// S-box result for s < nSBox, state[s] + c_i for the others. Terms are
// merged per variable and sorted by index.
std::vector<PoseidonLC> Poseidon_Round::make_outputs(const FieldT& c_i, const std::vector<FieldT>& M, unsigned t,
                                                     const std::vector<PoseidonLC>& state,
                                                     const std::vector<FifthPower_gadget>& sboxes,
                                                     unsigned nOutputs) {
    std::vector<PoseidonLC> result(nOutputs);
    const unsigned nSBox = unsigned(sboxes.size());
    // Each output into its own place, so the result is the same as building
    // them one by one. A team only pays off for very wide states: for the
    // usual widths its start-up and barrier cost far more than the work,
    // above all while proving teams keep every core busy.
    std::size_t state_terms = 0;
    for (const PoseidonLC& lc : state) state_terms += lc.terms.size();
    const bool use_team = std::size_t(nOutputs) * state_terms >= PARALLEL_OUTPUT_TERMS;
    // Each output allocates its terms: a failure (no memory) leaves the
    // region through the failure kept, even with a team of one.
    tarvik::utils::RegionFailure failure;
#pragma omp parallel for schedule(static) if (use_team)
    for (int i = 0; i < int(nOutputs); ++i) {
        if (failure.failed()) continue;
        failure.run([&] {
            const unsigned row = unsigned(i) * t;
            std::vector<libsnark::linear_term<FieldT>> terms;
            for (unsigned s = 0; s < nSBox; ++s) terms.emplace_back(sboxes[s].result(), M[row + s]);
            for (unsigned s = nSBox; s < t; ++s) {
                if (s < state.size())
                    for (const auto& term : state[s].terms) terms.emplace_back(term * M[row + s]);
                terms.emplace_back(libsnark::variable<FieldT>(0), c_i * M[row + s]);
            }
            result[std::size_t(i)] = PoseidonLC(terms);
        });
    }
    failure.rethrow();
    return result;
}

PoseidonLC Poseidon_Round::sbox_input(unsigned h) const {
    if (h < state.size()) return state[h] + c_i;
    return PoseidonLC(c_i);
}

void Poseidon_Round::generate_r1cs_constraints() const {
    for (unsigned h = 0; h < sboxes.size(); ++h) sboxes[h].generate_r1cs_constraints(sbox_input(h));
}

void Poseidon_Round::generate_r1cs_witness() const {
    for (unsigned h = 0; h < sboxes.size(); ++h) {
        FieldT x = c_i;
        if (h < state.size()) x += lc_value(pb, state[h]);
        sboxes[h].generate_r1cs_witness(x);
    }
}

}  // namespace ethsnarks
