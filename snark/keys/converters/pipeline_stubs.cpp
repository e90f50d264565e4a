/*
 * Takes a board through Groth16 key generation over its constraint system. One path writes the
 * verification key as JSON and the reduced proving key to files. The other runs a whole generate,
 * prove and verify round in memory, using the reduced key and a prepared prover context.
 */
#include "snark/keys/converters/pipeline_stubs.hpp"

#include <vector>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/keys/key_files.hpp"
#include "snark/prover/prover.hpp"
#include "snark/prover/prover_context.hpp"

namespace ethsnarks {

namespace {

// The full assignment as the prover takes it; in per-thread value mode the
// calling thread's values.
std::vector<FieldT> assignment_of(const libsnark::protoboard<FieldT>& pb)
{
    std::vector<FieldT> values;
    // The vector includes variable 0, and the public-input slice below relies on that.
    values.reserve(pb.next_free_var);
    for (uint32_t i = 0; i < pb.next_free_var; ++i) {
        values.push_back(pb.val(libsnark::variable<FieldT>(i)));
    }
    return values;
}

}  // namespace

int stub_genkeys_from_pb(const libsnark::protoboard<FieldT>& pb, const char* pk_path, const char* vk_path)
{
    TCHECK(pk_path != nullptr && vk_path != nullptr) << "stub_genkeys_from_pb: null path";
    const auto keypair = libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(pb.constraint_system);
    vk2json_file(keypair.vk, vk_path);
    // The verification key file is written first, so if this write throws, that file has already
    // been replaced.
    writeToFile(pk_path, libsnark::mcl_proving_key_nozk(keypair.pk));
    return 0;
}

bool stub_test_proof_verify(const libsnark::protoboard<FieldT>& pb)
{
    const std::vector<FieldT> assignment = assignment_of(pb);
    // The unblinded prover refuses an assignment that does not satisfy the
    // system, so such a board cannot give a verifying proof.
    if (!pb.constraint_system.is_satisfied(assignment)) {
        TLOG(WARNING) << "stub_test_proof_verify: the board's assignment does not satisfy its constraints";
        return false;
    }
    const auto keypair = libsnark::r1cs_gg_ppzksnark_zok_generator<ppT>(pb.constraint_system);
    // The prover takes the reduced key, built from the full key the generator returned.
    const libsnark::mcl_proving_key_nozk pk(keypair.pk);

    libsnark::ProverContext<ppT> context;
    // The context must be prepared from this key and board before the prover is called.
    libsnark::prepare_prover_context(context, pk, pb);
    const auto proof = libsnark::r1cs_gg_ppzksnark_zok_prover(context, assignment);

    // The public inputs are the num_inputs values after variable 0; with 2 inputs they are
    // assignment[1] and assignment[2].
    const std::vector<FieldT> public_inputs(assignment.begin() + 1,
                                            assignment.begin() + 1 + std::ptrdiff_t(pb.num_inputs()));
    return libsnark::r1cs_gg_ppzksnark_zok_verifier_strong_IC<ppT>(keypair.vk, public_inputs, proof);
}

}  // namespace ethsnarks
