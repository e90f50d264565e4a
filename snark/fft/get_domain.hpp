#pragma once
// The prover's evaluation domain for a board: the smallest power of two
// strictly greater than the constraint count plus the public input count.

#include <cstdint>
#include <memory>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "snark/constraints/protoboard.hpp"
#include "snark/curve/field.hpp"
#include "snark/prover/config.hpp"

namespace libsnark {
template<typename ppT>
class r1cs_gg_ppzksnark_zok_proving_key_nozk;
}

namespace ethsnarks {

// Size rule shared by the prover and the key generator, in 32-bit arithmetic
// (2^31 rows or more give 0, which every domain refuses).
uint32_t qap_domain_size(uint32_t constraints, uint32_t inputs);

// The recursive domain, or the basic radix-2 domain when config.fft is
// "basic_radix2". The key is not read.
std::shared_ptr<libfqfft::evaluation_domain<FieldT>> get_domain(
    const libsnark::protoboard<FieldT>& pb, const libsnark::r1cs_gg_ppzksnark_zok_proving_key_nozk<ppT>& pk,
    const libsnark::Config& config);

}  // namespace ethsnarks
