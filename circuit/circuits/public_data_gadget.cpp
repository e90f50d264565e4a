/*
 * Collects the block's public-data bits, hashes them with SHA-256 and ties the packed digest
 * prefix to the single primary input. Every add call must come before generate_r1cs_constraints,
 * because that call builds the hasher over the bits gathered so far. Witness generation runs after
 * the transactions have filled those bits.
 */
#include "circuit/circuits/public_data_gadget.hpp"

#include "circuit/utils/utils.hpp"

namespace oxel {

PublicDataGadget::PublicDataGadget(libsnark::protoboard<FieldT>& pb, const std::string& prefix)
    : libsnark::gadget<FieldT>(pb, prefix)
{
    // In libsnark the first set_input_sizes variables are the primary input, so this allocation
    // has to be the board's first.
    publicInput.allocate(pb, "");
    pb.set_input_sizes(1);
}

void PublicDataGadget::add(const VariableArrayT& bits)
{
    // For example, bits b0..b7 stored least significant first are appended as b7, b6, ..., b0.
    publicDataBits.insert(publicDataBits.end(), bits.rbegin(), bits.rend());
}

void PublicDataGadget::generate_r1cs_constraints()
{
    hasher = std::make_unique<SHA256ManyGadgetT>(pb, publicDataBits, FMT(annotation_prefix, ".hasher"));
    hasher->generate_r1cs_constraints();

    const VariableArrayT& digest = hasher->result();
    // The prefix is reversed because the packing gadget treats its first bit as least significant.
    // After reversal, the digest's first bit becomes the most significant bit of the packed
    // number.
    VariableArrayT first253(digest.begin(), digest.begin() + 253);
    calculatedHash = std::make_unique<libsnark::dual_variable_gadget<FieldT>>(
        pb, reverse(first253), FMT(annotation_prefix, ".packCalculatedHash"));
    // The digest bits are boolean through the hash gadget already.
    calculatedHash->generate_r1cs_constraints(false);
    requireEqual(pb, calculatedHash->packed, publicInput, FMT(annotation_prefix, ".publicDataCheck"));
}

void PublicDataGadget::generate_r1cs_witness()
{
    hasher->generate_r1cs_witness();
    calculatedHash->generate_r1cs_witness_from_bits();
    // The public input is copied from the computed hash, so it is never read from the request.
    pb.val(publicInput) = pb.val(calculatedHash->packed);
}

}  // namespace oxel
