/*
 * Binds a context to a key and a board, then sizes its reusable buffers from the domain size m and
 * the variable count N.
 */
#include "snark/prover/prover_context.hpp"

#include <algorithm>

#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/fft/get_domain.hpp"

namespace libsnark {

void prepare_prover_context(ProverContext<libff::mcl_bn128_pp>& context,
                            const r1cs_gg_ppzksnark_zok_proving_key_nozk<libff::mcl_bn128_pp>& pk,
                            const protoboard<Fr<libff::mcl_bn128_pp>>& pb, const Config& config)
{
    using FieldT = Fr<libff::mcl_bn128_pp>;
    context.pk = &pk;
    context.config = config;
    context.cs = &pb.get_constraint_system();
    // The domain is built from the context's own copy of the settings.
    context.domain = ethsnarks::get_domain(pb, pk, context.config);
    const size_t m = context.domain->m;
    const size_t N = context.cs->num_variables();
    // N + 1 leaves room for entry 0, the constant one.
    context.scalars.resize(N + 1);
    context.h_scalars.resize(m - 1);
    // These have m + 1 entries because the prover reads aH up to index m.
    context.aA.assign(m + 1, FieldT::one());
    context.aB.assign(m + 1, FieldT::one());
    context.aH.assign(m + 1, FieldT::one());
}

}  // namespace libsnark
