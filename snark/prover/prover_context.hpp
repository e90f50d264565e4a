#pragma once
// The working state of one block prover: the borrowed key and constraint
// system, the settings, the evaluation domain and the scratch buffers that
// every proof reuses (no large allocation per proof).

#include <memory>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "libff/algebra/fields/bigint.hpp"
#include "snark/constraints/protoboard.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/keys/proving_key_nozk.hpp"
#include "snark/prover/config.hpp"

namespace libsnark {

template<typename ppT>
struct ProverContext {
    using FieldT = Fr<ppT>;

    const r1cs_gg_ppzksnark_zok_proving_key_nozk<ppT>* pk = nullptr;  // borrowed
    const r1cs_constraint_system<FieldT>* cs = nullptr;                // borrowed
    Config config;
    std::shared_ptr<libfqfft::evaluation_domain<FieldT>> domain;
    std::vector<libff::bigint<4>> scalars;    // canonical integers of the assignment (N + 1)
    std::vector<libff::bigint<4>> h_scalars;  // canonical integers of H's coefficients (m - 1)
    std::vector<FieldT> aA, aB, aH;         // QAP buffers, m + 1 elements each
};

// Prepares a context for a board whose constraints are final: the key, the
// constraint system, the domain chosen by ethsnarks::get_domain, scalars of
// N + 1 and h_scalars of m - 1 zeros, and the three buffers of m + 1 ones.
void prepare_prover_context(ProverContext<libff::mcl_bn128_pp>& context,
                            const r1cs_gg_ppzksnark_zok_proving_key_nozk<libff::mcl_bn128_pp>& pk,
                            const protoboard<Fr<libff::mcl_bn128_pp>>& pb, const Config& config = Config());

}  // namespace libsnark
