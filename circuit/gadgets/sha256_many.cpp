#include "circuit/gadgets/sha256_many.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel {

using libsnark::digest_variable;
using libsnark::pb_linear_combination_array;
using libsnark::pb_variable;
using libsnark::pb_variable_array;
using libsnark::r1cs_constraint;
using libsnark::sha256_compression_function_gadget;

namespace {

// The 64 bits of a length, most significant first.
std::vector<bool> bigEndianBits(uint64_t value) {
    std::vector<bool> bits(64);
    for (unsigned i = 0; i < 64; ++i) bits[i] = (value >> (63 - i)) & 1u;
    return bits;
}

}  // namespace

// Layout of the padded message, bit j: j < L the caller's input bit j;
// j = L the padding bit 1; L < j < P - 64 zero bits; the last 64 bits L.
SHA256ManyGadgetT::SHA256ManyGadgetT(libsnark::protoboard<FieldT>& pb,
                                     const pb_variable_array<FieldT>& in_bits,
                                     const std::string& annotation_prefix)
    : libsnark::gadget<FieldT>(pb, annotation_prefix),
      in_bit_length(in_bits.size()),
      paddedLength(0),
      numBlocks(0),
      blockSize(libsnark::SHA256_block_size),
      lengthSuffixSize(64) {

    // Both length checks come before any allocation, so a refused input
    // leaves the board untouched. Only whole bytes are hashed: the circuits
    // hash byte-aligned public data, and a bit string of another length would
    // need the padding bit inside a byte, which nothing here supports.
    // The padded length P is L + 1 (the padding bit) + 64 (the length
    // suffix), rounded up to a whole number of 512-bit blocks, so that the
    // length always sits in the last 64 bits of the last block. An input of
    // 448 bits or more modulo 512 therefore spills into one more block: 55
    // bytes fit one block with 7 zero padding bits, 56 bytes need two.
    TCHECK_LT(0, in_bit_length) << "invalid input bit size";
    TCHECK((in_bit_length % 8) == 0) << "invalid aligned input bit";

    paddedLength = in_bit_length + 1 + lengthSuffixSize;
    if (paddedLength % blockSize != 0) paddedLength = (paddedLength / blockSize + 1) * blockSize;
    numBlocks = paddedLength / blockSize;

    blocks.resize(numBlocks);
    for (uint64_t k = 0; k < numBlocks; ++k) {
        blocks[k].resize(blockSize);
        for (uint64_t i = 0; i < blockSize; ++i) {
            const uint64_t j = k * blockSize + i;
            if (j < in_bit_length)
                blocks[k][i] = in_bits[j];
            else
                blocks[k][i].allocate(pb, "");
        }
    }
    lengthBits = bigEndianBits(in_bit_length);

    // The compressions keep copies of the digests: build in lists sized up front.
    outputs.reserve(numBlocks);
    hashers.reserve(numBlocks);
    for (uint64_t k = 0; k < numBlocks; ++k) {
        outputs.emplace_back(pb, libsnark::SHA256_digest_size, "");
        const pb_linear_combination_array<FieldT> previous =
            k == 0 ? libsnark::SHA256_default_IV<FieldT>(pb)
                   : pb_linear_combination_array<FieldT>(outputs[k - 1].bits);
        hashers.emplace_back(pb, previous, blocks[k], outputs[k], "");
    }
}

void SHA256ManyGadgetT::generate_r1cs_constraints() {
    for (uint64_t j = in_bit_length; j < paddedLength - lengthSuffixSize; ++j) {
        const FieldT value = j == in_bit_length ? FieldT::one() : FieldT::zero();
        pb.add_r1cs_constraint(r1cs_constraint<FieldT>(paddedBit(j), FieldT::one(), value),
                               j == in_bit_length ? "first padding bits is 1"
                                                  : "remaining padding bits are zero");
    }
    for (uint64_t i = 0; i < lengthSuffixSize; ++i) {
        const FieldT value = lengthBits[i] ? FieldT::one() : FieldT::zero();
        pb.add_r1cs_constraint(
            r1cs_constraint<FieldT>(blocks.back()[blockSize - lengthSuffixSize + i], FieldT::one(), value),
            "Length suffix consistency");
    }
    for (uint64_t k = 0; k < numBlocks; ++k) {
        hashers[k].generate_r1cs_constraints();
        outputs[k].generate_r1cs_constraints();
    }
}

void SHA256ManyGadgetT::generate_r1cs_witness() {
    for (uint64_t j = in_bit_length; j < paddedLength - lengthSuffixSize; ++j)
        pb.val(paddedBit(j)) = j == in_bit_length ? FieldT::one() : FieldT::zero();
    for (uint64_t i = 0; i < lengthSuffixSize; ++i)
        pb.val(blocks.back()[blockSize - lengthSuffixSize + i]) = lengthBits[i] ? FieldT::one() : FieldT::zero();
    for (auto& hasher : hashers) hasher.generate_r1cs_witness();
}

}  // namespace oxel
