#pragma once
// Whole-pipeline helpers for a board: fresh keys written to files, and an
// in-memory generate-prove-verify round.

#include "snark/constraints/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace ethsnarks {

// Generates a key pair for the board's constraint system, writes the
// verification key (JSON text), then the reduced proving key. Returns 0.
// Null paths are refused; a file that cannot be written throws, naming it.
int stub_genkeys_from_pb(const libsnark::protoboard<FieldT>& pb, const char* pk_path, const char* vk_path);

// Generates keys, proves the board's assignment with the unblinded prover
// and returns the strong-IC verifier's verdict. A board whose assignment
// does not satisfy its constraints gives false without proving.
bool stub_test_proof_verify(const libsnark::protoboard<FieldT>& pb);

}  // namespace ethsnarks
