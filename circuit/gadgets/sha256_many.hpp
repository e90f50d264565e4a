#pragma once
// SHA-256 of a whole number of bytes inside the circuit: the standard padding
// as constrained variables, then one compression per 512-bit block chained
// from the standard initial hash value. Bits are in message order: bit 0 is
// the most significant bit of the first byte.

#include <cstdint>
#include <string>
#include <vector>

#include "libsnark/gadgetlib1/gadgets/hashes/sha256/sha256_gadget.hpp"
#include "snark/curve/field.hpp"

namespace oxel {

class SHA256ManyGadgetT : public libsnark::gadget<FieldT> {
public:
    uint64_t in_bit_length;
    uint64_t paddedLength;  // in_bit_length + 65 rounded up to a multiple of 512
    uint64_t numBlocks;
    uint64_t blockSize;
    uint64_t lengthSuffixSize;
    std::vector<bool> lengthBits;  // in_bit_length, 64 bits big-endian

    std::vector<libsnark::pb_variable_array<FieldT>> blocks;
    std::vector<libsnark::sha256_compression_function_gadget<FieldT>> hashers;
    std::vector<libsnark::digest_variable<FieldT>> outputs;

    // Allocates the padding and length bits (block by block, in bit order),
    // then per block its digest and its compression. The input must be a
    // non-empty whole number of bytes.
    SHA256ManyGadgetT(libsnark::protoboard<FieldT>& pb, const libsnark::pb_variable_array<FieldT>& in_bits,
                      const std::string& annotation_prefix);

    // adds bit_L * 1 = 1 and the later padding bits * 1 = 0, the 64 length
    // bits * 1 = their value, then per block the compression and the
    // digest's boolean constraints
    void generate_r1cs_constraints();
    // The input bits must hold their values.
    void generate_r1cs_witness();

    // The digest of the last block, 256 bits.
    const libsnark::pb_variable_array<FieldT>& result() const { return outputs.back().bits; }

private:
    libsnark::pb_variable<FieldT>& paddedBit(uint64_t j) { return blocks[j / blockSize][j % blockSize]; }
};

}  // namespace oxel
