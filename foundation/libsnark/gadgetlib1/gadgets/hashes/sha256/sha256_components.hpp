/*
 * Assembles the aux gadgets into the two halves of a SHA-256 compression. The message schedule
 * expands a 512-bit block into 64 packed words. The round function turns eight working words, one
 * schedule word and one constant into the next a and e words. Both add packed field values into
 * sums wider than 32 bits, then cut them back with lastbits_gadget, whose low bits become the bit
 * arrays that later gadgets read. Constants enter constraints as multiples of protoboard variable
 * 0, the constant-one variable, while the witness code uses their field values directly.
 */
#pragma once
// SHA-256 message schedule, round function, digest variables and the
// standard initial hash value. Digests and blocks are big-endian bit arrays
// (word 0 first, each word most significant bit first); the gadgets read them
// through reversed views so that every internal word is least significant
// bit first: bit j of internal word k is bit 32k + 31 - j of the array.

#include <cstdint>
#include <memory>
#include <vector>

#include "libsnark/gadgetlib1/gadgets/hashes/sha256/sha256_aux.hpp"

namespace libsnark {

constexpr size_t SHA256_digest_size = 256;
constexpr size_t SHA256_block_size = 512;

// Round constants, one per round. Entry i is passed as K to round i.
inline constexpr uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Initial chaining words. SHA256_default_IV reads entry i / 32 for bit i of its 256-bit array.
inline constexpr uint32_t SHA256_H[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The standard initial hash value as 256 constant combinations (no variables).
template<typename FieldT>
pb_linear_combination_array<FieldT> SHA256_default_IV(protoboard<FieldT>& pb) {
    pb_linear_combination_array<FieldT> result;
    result.reserve(SHA256_digest_size);
    for (size_t i = 0; i < SHA256_digest_size; ++i) {
        // Bit i of the array is bit 31 - i % 32 of word i / 32, most significant first. For
        // example, i = 0 reads the top bit of word 0, and i = 33 reads bit 30 of word 1.
        const bool bit = (SHA256_H[i / 32] >> (31 - i % 32)) & 1u;
        pb_linear_combination<FieldT> element;
        // Each element is variable 0 times 0 or 1, a constant that needs no new variable. evaluate
        // stores its value at once, so the IV needs no witness step.
        element.assign(pb, linear_combination<FieldT>(pb_variable<FieldT>(0)) *
                               (bit ? FieldT::one() : FieldT::zero()));
        element.evaluate(pb);
        result.emplace_back(element);
    }
    return result;
}

// A digest of digest_size bits.
template<typename FieldT>
class digest_variable : public gadget<FieldT> {
public:
    size_t digest_size;
    pb_variable_array<FieldT> bits;

    digest_variable(protoboard<FieldT>& pb, size_t digest_size, const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), digest_size(digest_size) {
        bits.allocate(pb, digest_size, "bits");
    }

    // adds bits[i] boolean for each i
    void generate_r1cs_constraints() {
        for (size_t i = 0; i < digest_size; ++i)
            generate_boolean_r1cs_constraint<FieldT>(this->pb, bits[i], "bits");
    }

    // contents must hold at least digest_size entries. at() throws std::out_of_range when it is
    // shorter, and extra entries are ignored.
    void generate_r1cs_witness(const std::vector<bool>& contents) {
        for (size_t i = 0; i < digest_size; ++i)
            this->pb.val(bits[i]) = contents.at(i) ? FieldT::one() : FieldT::zero();
    }

    std::vector<bool> get_digest() const {
        std::vector<bool> out(digest_size);
        // Any value other than one reads as false, so a non-boolean assignment shows up as a false
        // bit.
        for (size_t i = 0; i < digest_size; ++i) out[i] = this->pb.val(bits[i]) == FieldT::one();
        return out;
    }
};

// The 64 schedule words W[0..63] of one 512-bit block M, packed.
template<typename FieldT>
class sha256_message_schedule_gadget : public gadget<FieldT> {
public:
    // Index i holds word i as 32 bits, least significant first. Entries 0 to 15 are views over M;
    // the rest are new variables filled by the reductions.
    std::vector<pb_variable_array<FieldT>> W_bits;
    std::vector<std::shared_ptr<packing_gadget<FieldT>>> pack_W;

    // The sigma0 and sigma1 vectors, and their gadget vectors, are sized to 64, but only entries
    // 16 to 63 are allocated and used.
    std::vector<pb_variable<FieldT>> sigma0;
    std::vector<pb_variable<FieldT>> sigma1;
    std::vector<std::shared_ptr<small_sigma_gadget<FieldT>>> compute_sigma0;
    std::vector<std::shared_ptr<small_sigma_gadget<FieldT>>> compute_sigma1;
    std::vector<pb_variable<FieldT>> unreduced_W;
    std::vector<std::shared_ptr<lastbits_gadget<FieldT>>> mod_reduce_W;

    // M is indexed over 512 entries and packed_W over 64, with no size checks.
    pb_variable_array<FieldT> M;
    pb_variable_array<FieldT> packed_W;

    sha256_message_schedule_gadget(protoboard<FieldT>& pb, const pb_variable_array<FieldT>& M,
                                   const pb_variable_array<FieldT>& packed_W,
                                   const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), M(M), packed_W(packed_W) {
        W_bits.resize(64);
        pack_W.resize(16);
        for (size_t i = 0; i < 16; ++i) {
            // Takes a reversed slice. For i = 0, reversed positions 480 to 511 are M[31] down to
            // M[0], so W_bits[0][0] = M[31], the low bit of word 0.
            W_bits[i] = pb_variable_array<FieldT>(M.rbegin() + (15 - i) * 32,
                                                  M.rbegin() + (16 - i) * 32);
            // These packings run with false below, so they add no boolean constraints on the bits
            // of M.
            pack_W[i].reset(new packing_gadget<FieldT>(
                pb, pb_linear_combination_array<FieldT>(W_bits[i]), packed_W[i], "pack"));
        }
        sigma0.resize(64);
        sigma1.resize(64);
        compute_sigma0.resize(64);
        compute_sigma1.resize(64);
        unreduced_W.resize(64);
        mod_reduce_W.resize(64);
        for (size_t i = 16; i < 64; ++i) {
            sigma0[i].allocate(pb, "sigma0");
            sigma1[i].allocate(pb, "sigma1");
            // W[i] = sigma1(W[i-2]) + W[i-7] + sigma0(W[i-15]) + W[i-16]. The sigma gadgets read
            // bit views of the earlier words, while the additions use packed_W.
            compute_sigma0[i].reset(
                new small_sigma_gadget<FieldT>(pb, W_bits[i - 15], sigma0[i], 7, 18, 3, "sigma0"));
            compute_sigma1[i].reset(
                new small_sigma_gadget<FieldT>(pb, W_bits[i - 2], sigma1[i], 17, 19, 10, "sigma1"));
            unreduced_W[i].allocate(pb, "unreduced_W");
            W_bits[i].allocate(pb, 32, "W_bits");
            // Four terms, each below 2^32, sum to under 2^34, so 34 bits (32 + 2) cover
            // unreduced_W. The low 32 bits become W_bits[i] and packed_W[i].
            mod_reduce_W[i].reset(new lastbits_gadget<FieldT>(
                pb, unreduced_W[i], 32 + 2, packed_W[i],
                pb_linear_combination_array<FieldT>(W_bits[i]), "mod_reduce_W"));
        }
    }

    // adds the packing of W[0..15]; then per later word sigma0, sigma1,
    // 1 * (sigma0 + sigma1 + W[i-16] + W[i-7]) = unreduced_W[i] and its reduction mod 2^32
    void generate_r1cs_constraints() {
        for (size_t i = 0; i < 16; ++i) pack_W[i]->generate_r1cs_constraints(false);
        for (size_t i = 16; i < 64; ++i) {
            compute_sigma0[i]->generate_r1cs_constraints();
            compute_sigma1[i]->generate_r1cs_constraints();
            // States a linear equation as an R1CS constraint by multiplying it by one.
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(FieldT::one(),
                                        linear_combination<FieldT>(sigma0[i]) + sigma1[i] +
                                            packed_W[i - 16] + packed_W[i - 7],
                                        unreduced_W[i]),
                "unreduced_W");
            mod_reduce_W[i]->generate_r1cs_constraints();
        }
    }

    void generate_r1cs_witness() {
        // The first 16 words must be packed before the loop, because the loop reads packed_W[i-16]
        // and packed_W[i-7].
        for (size_t i = 0; i < 16; ++i) pack_W[i]->generate_r1cs_witness_from_bits();
        // Increasing order is required. Word i reads packed_W values set by earlier reductions,
        // and its own reduction sets packed_W[i] and W_bits[i] for later sigma inputs.
        for (size_t i = 16; i < 64; ++i) {
            compute_sigma0[i]->generate_r1cs_witness();
            compute_sigma1[i]->generate_r1cs_witness();
            this->pb.val(unreduced_W[i]) = this->pb.val(sigma0[i]) + this->pb.val(sigma1[i]) +
                                           this->pb.val(packed_W[i - 16]) +
                                           this->pb.val(packed_W[i - 7]);
            mod_reduce_W[i]->generate_r1cs_witness();
        }
    }
};

// One of the 64 rounds: new_a and new_e from the words a..h, W and K.
template<typename FieldT>
class sha256_round_function_gadget : public gadget<FieldT> {
public:
    pb_variable<FieldT> sigma0;
    pb_variable<FieldT> sigma1;
    std::shared_ptr<big_sigma_gadget<FieldT>> compute_sigma0;
    std::shared_ptr<big_sigma_gadget<FieldT>> compute_sigma1;
    pb_variable<FieldT> choice;
    pb_variable<FieldT> majority;
    std::shared_ptr<choice_gadget<FieldT>> compute_choice;
    std::shared_ptr<majority_gadget<FieldT>> compute_majority;
    pb_variable<FieldT> packed_d;
    std::shared_ptr<packing_gadget<FieldT>> pack_d;
    pb_variable<FieldT> packed_h;
    std::shared_ptr<packing_gadget<FieldT>> pack_h;
    pb_variable<FieldT> unreduced_new_a;
    pb_variable<FieldT> unreduced_new_e;
    std::shared_ptr<lastbits_gadget<FieldT>> mod_reduce_new_a;
    std::shared_ptr<lastbits_gadget<FieldT>> mod_reduce_new_e;
    pb_variable<FieldT> packed_new_a;
    pb_variable<FieldT> packed_new_e;

    // The working words as bit arrays, least significant first.
    pb_linear_combination_array<FieldT> a, b, c, d, e, f, g, h;
    pb_variable<FieldT> W;
    // A plain constant, not a variable. It enters the constraints as a multiple of variable 0.
    uint32_t K;
    // Output arrays. The reductions assign their bits and constrain them to be boolean.
    pb_linear_combination_array<FieldT> new_a;
    pb_linear_combination_array<FieldT> new_e;

    sha256_round_function_gadget(protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& a,
                                 const pb_linear_combination_array<FieldT>& b,
                                 const pb_linear_combination_array<FieldT>& c,
                                 const pb_linear_combination_array<FieldT>& d,
                                 const pb_linear_combination_array<FieldT>& e,
                                 const pb_linear_combination_array<FieldT>& f,
                                 const pb_linear_combination_array<FieldT>& g,
                                 const pb_linear_combination_array<FieldT>& h,
                                 const pb_variable<FieldT>& W, uint32_t K,
                                 const pb_linear_combination_array<FieldT>& new_a,
                                 const pb_linear_combination_array<FieldT>& new_e,
                                 const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), a(a), b(b), c(c), d(d), e(e), f(f), g(g), h(h),
          W(W), K(K), new_a(new_a), new_e(new_e) {
        sigma0.allocate(pb, "sigma0");
        sigma1.allocate(pb, "sigma1");
        // Sigma0 reads a and Sigma1 reads e. Choice selects between f and g by e, and majority
        // combines a, b and c.
        compute_sigma0.reset(new big_sigma_gadget<FieldT>(pb, a, sigma0, 2, 13, 22, "Sigma0"));
        compute_sigma1.reset(new big_sigma_gadget<FieldT>(pb, e, sigma1, 6, 11, 25, "Sigma1"));
        choice.allocate(pb, "choice");
        compute_choice.reset(new choice_gadget<FieldT>(pb, e, f, g, choice, "choice"));
        majority.allocate(pb, "majority");
        compute_majority.reset(new majority_gadget<FieldT>(pb, a, b, c, majority, "majority"));
        packed_d.allocate(pb, "packed_d");
        // d and h are packed here only for the sums. The false flag adds no boolean constraints
        // for their bits.
        pack_d.reset(new packing_gadget<FieldT>(pb, d, packed_d, "pack"));
        packed_h.allocate(pb, "packed_h");
        pack_h.reset(new packing_gadget<FieldT>(pb, h, packed_h, "pack"));
        unreduced_new_a.allocate(pb, "unreduced_new_a");
        unreduced_new_e.allocate(pb, "unreduced_new_e");
        packed_new_a.allocate(pb, "packed_new_a");
        packed_new_e.allocate(pb, "packed_new_e");
        // new_a sums seven terms, each below 2^32, so the total is under 7 * 2^32 < 2^35, hence 35
        // bits (32 + 3). new_e sums six terms and fits the same width. The low 32 bits are written
        // straight into new_a and new_e.
        mod_reduce_new_a.reset(
            new lastbits_gadget<FieldT>(pb, unreduced_new_a, 32 + 3, packed_new_a, new_a, "new_a"));
        mod_reduce_new_e.reset(
            new lastbits_gadget<FieldT>(pb, unreduced_new_e, 32 + 3, packed_new_e, new_e, "new_e"));
    }

    // adds Sigma0, Sigma1, choice, majority, the packing of d and h,
    // 1 * (h + Sigma1 + choice + K + W + Sigma0 + majority) = unreduced_new_a,
    // 1 * (d + h + Sigma1 + choice + K + W) = unreduced_new_e, and both reductions mod 2^32
    void generate_r1cs_constraints() {
        compute_sigma0->generate_r1cs_constraints();
        compute_sigma1->generate_r1cs_constraints();
        compute_choice->generate_r1cs_constraints();
        compute_majority->generate_r1cs_constraints();
        pack_d->generate_r1cs_constraints(false);
        pack_h->generate_r1cs_constraints(false);
        // K as a constant linear combination: variable 0 times K.
        const linear_combination<FieldT> k =
            linear_combination<FieldT>(pb_variable<FieldT>(0)) * FieldT(K);
        this->pb.add_r1cs_constraint(
            r1cs_constraint<FieldT>(FieldT::one(),
                                    linear_combination<FieldT>(packed_h) + sigma1 + choice + k + W +
                                        sigma0 + majority,
                                    unreduced_new_a),
            "unreduced_new_a");
        this->pb.add_r1cs_constraint(
            r1cs_constraint<FieldT>(FieldT::one(),
                                    linear_combination<FieldT>(packed_d) + packed_h + sigma1 +
                                        choice + k + W,
                                    unreduced_new_e),
            "unreduced_new_e");
        mod_reduce_new_a->generate_r1cs_constraints();
        mod_reduce_new_e->generate_r1cs_constraints();
    }

    void generate_r1cs_witness() {
        // The sub-gadgets run first because the sums read their packed results. The reductions run
        // last because they split those sums.
        compute_sigma0->generate_r1cs_witness();
        compute_sigma1->generate_r1cs_witness();
        compute_choice->generate_r1cs_witness();
        compute_majority->generate_r1cs_witness();
        pack_d->generate_r1cs_witness_from_bits();
        pack_h->generate_r1cs_witness_from_bits();
        auto& pb = this->pb;
        const FieldT k = FieldT(K);
        // Uses K directly as a field value, matching the constant term in the constraint.
        pb.val(unreduced_new_a) = pb.val(packed_h) + pb.val(sigma1) + pb.val(choice) + k +
                                  pb.val(W) + pb.val(sigma0) + pb.val(majority);
        pb.val(unreduced_new_e) =
            pb.val(packed_d) + pb.val(packed_h) + pb.val(sigma1) + pb.val(choice) + k + pb.val(W);
        mod_reduce_new_a->generate_r1cs_witness();
        mod_reduce_new_e->generate_r1cs_witness();
    }
};

}  // namespace libsnark
