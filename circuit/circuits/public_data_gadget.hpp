#pragma once
// The block's public data and its binding to the single public input: the
// first 253 bits of the SHA-256 digest of the public-data bytes, read as a
// big-endian number, must equal the public input.

#include <memory>

#include "circuit/circuits/base_transaction_circuit.hpp"
#include "circuit/gadgets/sha256_many.hpp"
#include "libsnark/gadgetlib1/gadgets/basic_gadgets.hpp"

namespace oxel {

class PublicDataGadget : public libsnark::gadget<FieldT> {
public:
    VariableT publicInput;
    // Public-data bits in order: the first is the most significant bit of byte 0.
    VariableArrayT publicDataBits;
    std::unique_ptr<SHA256ManyGadgetT> hasher;
    std::unique_ptr<libsnark::dual_variable_gadget<FieldT>> calculatedHash;

    // Allocates the public input and makes it the board's only primary input.
    PublicDataGadget(libsnark::protoboard<FieldT>& pb, const std::string& prefix);

    // Appends the bits in reverse order, so a field stored least significant
    // bit first reads most significant bit first.
    void add(const VariableArrayT& bits);

    // Hashes publicDataBits and requires the packed first 253 digest bits to
    // equal the public input.
    void generate_r1cs_constraints();
    // Padding, length, compression blocks, the packed digest and the input.
    void generate_r1cs_witness();
};

}  // namespace oxel
