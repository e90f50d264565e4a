/*
 * Sizes the prover's evaluation domain from a board's constraint and public input counts, then
 * builds either the recursive or the basic radix-2 domain.
 */
#include "snark/fft/get_domain.hpp"

#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "snark/fft/recursive_domain.hpp"

namespace ethsnarks {

uint32_t qap_domain_size(uint32_t constraints, uint32_t inputs)
{
    uint32_t v = constraints + inputs;
    // The top set bit is copied into every lower bit and then one is added. For example, 5 becomes
    // 7 then 8, and 8 becomes 15 then 16, so an exact power of two still doubles.
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

std::shared_ptr<libfqfft::evaluation_domain<FieldT>> get_domain(
    const libsnark::protoboard<FieldT>& pb, const libsnark::r1cs_gg_ppzksnark_zok_proving_key_nozk<ppT>& /*pk*/,
    const libsnark::Config& config)
{
    const auto& cs = pb.get_constraint_system();
    const uint32_t size = qap_domain_size(static_cast<uint32_t>(cs.num_constraints()),
                                          static_cast<uint32_t>(cs.primary_input_size));
    if (config.fft == "basic_radix2") {
        return std::make_shared<libfqfft::basic_radix2_domain<FieldT>>(size);
    }
    return std::make_shared<libfqfft::recursive_domain<FieldT>>(size, config);
}

}  // namespace ethsnarks
