// SHA-256 in the circuit against OpenSSL, and the padding layout.

#include <openssl/sha.h>

#include <random>
#include <string>

#include "board_fixture.hpp"
#include "circuit/gadgets/sha256_many.hpp"

namespace gadgets2_test {
namespace {

using libsnark::pb_variable_array;

// Big-endian bits of 32-bit words given in hex, eight hex digits each.
std::vector<bool> wordBits(const std::string& hex) {
    // Spaces are skipped, and each hex digit yields four bits with the most significant first, so
    // "42" gives 0100 0010; a non-hex character makes std::stoi throw.
    std::vector<bool> bits;
    for (char c : hex) {
        if (c == ' ') continue;
        const int nibble = std::stoi(std::string(1, c), nullptr, 16);
        for (int b = 3; b >= 0; --b) bits.push_back((nibble >> b) & 1);
    }
    return bits;
}

// Message-order bits: each byte most significant bit first.
std::vector<bool> byteBits(const std::vector<unsigned char>& bytes) {
    // Byte 0x80 yields 1 followed by seven 0s, the bit order SHA-256 uses for its message.
    std::vector<bool> bits;
    for (unsigned char byte : bytes)
        for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1);
    return bits;
}

class Sha256Test : public BoardTest {};

// A single compression from the default IV over one 16-word block, compared with an 8-word
// expected output.
TEST_F(Sha256Test, CompressionMatchesThePublishedVector) {
    pb_variable_array<FieldT> block;
    block.allocate(pb, 512, "block");
    // The output digest is allocated before the count is taken, so its 256 bits are not part of
    // the 24792 new variables.
    libsnark::digest_variable<FieldT> output(pb, 256, "output");
    const size_t before = pb.num_variables();
    libsnark::sha256_compression_function_gadget<FieldT> hasher(
        pb, libsnark::SHA256_default_IV<FieldT>(pb), block, output, "hasher");
    EXPECT_EQ(pb.num_variables() - before, 24792u);
    hasher.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints(), 27280u);

    // The block values are set after the constraints are generated; the constraints do not depend
    // on them.
    block.fill_with_bits(pb, wordBits("426bc2d8 4dc86782 81e8957a 409ec148 e6cffbe8 afe6ba4f 9c6f1978 dd7af7e9"
                                      "038cce42 abd366b8 3ede7e00 9130de53 72cdf73d ee825114 8cb48d1b 9af68ad0"));
    hasher.generate_r1cs_witness();
    EXPECT_EQ(output.get_digest(),
              wordBits("effd0b7f 1ccba116 2ee816f7 31c62b48 59305141 990e5c0a ce40d33d 0b1167d1"));
    EXPECT_TRUE(pb.is_satisfied());

    // One wrong output bit breaks the feed-forward reduction.
    pb.val(output.bits[7]) = FieldT::one() - pb.val(output.bits[7]);
    // Flipping bit 7 back and forth restores a boolean value, so the failure comes from the digest
    // no longer matching and not from a non-bit value.
    EXPECT_FALSE(pb.is_satisfied());
}

TEST_F(Sha256Test, DigestsMatchOpenSslForManyLengths) {
    // A fixed seed makes the random messages the same on every run.
    std::mt19937 rng(20261214);
    // The lengths straddle block limits: 55 bytes (440 bits plus 1 + 64 padding bits = 505) fit
    // one block while 56 need two, and 119 versus 120 bytes split two blocks from three.
    for (size_t length : {1u, 2u, 31u, 32u, 55u, 56u, 63u, 64u, 65u, 100u, 119u, 120u, 128u, 191u, 200u}) {
        // A fresh board per length makes num_constraints the gadget's own total.
        Board board;
        std::vector<unsigned char> message(length);
        for (auto& byte : message) byte = static_cast<unsigned char>(rng());
        unsigned char expected[SHA256_DIGEST_LENGTH];
        SHA256(message.data(), message.size(), expected);

        pb_variable_array<FieldT> input;
        input.allocate(board, 8 * length, "input");
        oxel::SHA256ManyGadgetT sha(board, input, "sha");
        sha.generate_r1cs_constraints();
        // The message bits are filled after the constraints, byte by byte with the most
        // significant bit first.
        input.fill_with_bits(board, byteBits(message));
        sha.generate_r1cs_witness();

        EXPECT_EQ(sha.result().get_bits(board),
                  byteBits(std::vector<unsigned char>(expected, expected + sizeof(expected))))
            << length << " bytes";
        EXPECT_TRUE(board.is_satisfied()) << length << " bytes";
        // Each block costs 27280 + 256 constraints, and each padding bit adds one; 55 bytes give
        // 27536 + (512 − 440) = 27608.
        EXPECT_EQ(board.num_constraints(),
                  sha.numBlocks * (27280 + 256) + (sha.paddedLength - 8 * length))
            << length << " bytes";
    }
}

TEST_F(Sha256Test, PaddingLayout) {
    struct Case {
        size_t bits;
        uint64_t padded;
    };
    // 440 bits plus 65 fit in 512, 448 plus 65 spill into a second block, and a full 512 or 1024
    // bits still needs one more block for the padding.
    for (const Case& c : {Case{8, 512}, Case{440, 512}, Case{448, 1024}, Case{512, 1024}, Case{1024, 1536}}) {
        Board board;
        pb_variable_array<FieldT> input;
        input.allocate(board, c.bits, "input");
        // Measured after the input is allocated, so only the gadget's own allocations count from
        // here.
        const size_t before = board.num_variables();
        oxel::SHA256ManyGadgetT sha(board, input, "sha");
        EXPECT_EQ(sha.paddedLength, c.padded) << c.bits;
        EXPECT_EQ(sha.numBlocks, c.padded / 512) << c.bits;
        // Padding and length bits are the first variables allocated, in bit order.
        EXPECT_EQ(sha.blocks[c.bits / 512][c.bits % 512].index, before + 1) << c.bits;
        // The last bit of the last block is the (padded − bits)-th new variable, so the padding
        // and length bits are allocated contiguously.
        EXPECT_EQ(sha.blocks.back()[511].index, before + (c.padded - c.bits)) << c.bits;
        // The message bits are the input variables themselves, not copies.
        EXPECT_EQ(sha.blocks[0][0].index, input[0].index) << c.bits;
    }
}

// A 440-bit input fills one block: bit 440 is the leading one, bits 441 through 447 are zeros, and
// bit 508 lies inside the 64-bit length field.
TEST_F(Sha256Test, WrongPaddingOrLengthBitIsUnsatisfied) {
    pb_variable_array<FieldT> input;
    input.allocate(pb, 440, "input");
    oxel::SHA256ManyGadgetT sha(pb, input, "sha");
    sha.generate_r1cs_constraints();
    sha.generate_r1cs_witness();
    ASSERT_TRUE(pb.is_satisfied());
    for (uint64_t j : {440u, 441u, 447u, 448u + 60}) {
        auto& bit = sha.blocks[0][j];
        const FieldT kept = pb.val(bit);
        pb.val(bit) = FieldT::one() - kept;
        EXPECT_FALSE(unsatisfied().empty()) << "bit " << j;
        // The first failing constraint index equals j − 440, so the padding-bit constraints come
        // first and in bit order; 448 + 60 maps to constraint 68.
        EXPECT_EQ(unsatisfied().front(), j - 440) << "bit " << j;
        // Restoring the value keeps each flip independent of the previous ones.
        pb.val(bit) = kept;
    }
}

TEST_F(Sha256Test, RefusesEmptyAndUnalignedInput) {
    pb_variable_array<FieldT> empty;
    // An empty input throws.
    EXPECT_THROW(oxel::SHA256ManyGadgetT(pb, empty, "sha"), std::logic_error);
    pb_variable_array<FieldT> unaligned;
    // Twelve bits is not a whole number of bytes.
    unaligned.allocate(pb, 12, "input");
    const size_t before = pb.num_variables();
    EXPECT_THROW(oxel::SHA256ManyGadgetT(pb, unaligned, "sha"), std::logic_error);
    // The gadget throws before allocating anything, so the board is left unchanged.
    EXPECT_EQ(pb.num_variables(), before);
}

}  // namespace
}  // namespace gadgets2_test
