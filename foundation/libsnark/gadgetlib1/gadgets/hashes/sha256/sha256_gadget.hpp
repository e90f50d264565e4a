/*
 * Wires the message schedule and 64 round gadgets into one compression. Round i reads the eight
 * working words at index i of round_a through round_h and writes index i + 1 of round_a and
 * round_e. The other six words are shifted views of earlier entries, so no copying constraints are
 * needed. The final working words are added to the chaining value and reduced modulo 2^32 into
 * output's bits. The witness is filled for the schedule, then the rounds, then the output sums,
 * each step reading values the previous step set.
 */
#pragma once
// One SHA-256 compression: output = compress(prev_output, new_block), with
// the feed-forward addition of the chaining value. No padding.

#include <memory>
#include <vector>

#include "libsnark/gadgetlib1/gadgets/hashes/sha256/sha256_components.hpp"

namespace libsnark {

template<typename FieldT>
class sha256_compression_function_gadget : public gadget<FieldT> {
public:
    // Entry i of each vector is the word that round i reads. Entry 0 comes from prev_output, and
    // each vector gains one entry per round.
    std::vector<pb_linear_combination_array<FieldT>> round_a, round_b, round_c, round_d,
        round_e, round_f, round_g, round_h;

    pb_variable_array<FieldT> packed_W;
    std::shared_ptr<sha256_message_schedule_gadget<FieldT>> message_schedule;
    std::vector<sha256_round_function_gadget<FieldT>> round_functions;

    pb_variable_array<FieldT> unreduced_output;
    pb_variable_array<FieldT> reduced_output;
    std::vector<lastbits_gadget<FieldT>> reduce_output;

    pb_linear_combination_array<FieldT> prev_output;
    pb_variable_array<FieldT> new_block;
    digest_variable<FieldT> output;

    // 24792 variables
    sha256_compression_function_gadget(protoboard<FieldT>& pb,
                                       const pb_linear_combination_array<FieldT>& prev_output,
                                       const pb_variable_array<FieldT>& new_block,
                                       const digest_variable<FieldT>& output,
                                       const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), prev_output(prev_output), new_block(new_block),
          output(output) {
        packed_W.allocate(pb, 64, "packed_W");
        message_schedule.reset(
            new sha256_message_schedule_gadget<FieldT>(pb, new_block, packed_W, "message_schedule"));

        // Word k of the chaining value, least significant bit first.
        auto word = [&](size_t k) {
            // A reversed view over prev_output. For k = 0 it takes reversed positions 224 to 255,
            // which are prev_output[31] down to prev_output[0].
            return pb_linear_combination_array<FieldT>(prev_output.rbegin() + (7 - k) * 32,
                                                       prev_output.rbegin() + (8 - k) * 32);
        };
        round_a.push_back(word(0));
        round_b.push_back(word(1));
        round_c.push_back(word(2));
        round_d.push_back(word(3));
        round_e.push_back(word(4));
        round_f.push_back(word(5));
        round_g.push_back(word(6));
        round_h.push_back(word(7));

        round_functions.reserve(64);
        for (size_t i = 0; i < 64; ++i) {
            // Shifts the words for the next round: h, g and f take the old g, f and e, and d, c
            // and b take the old c, b and a. Only a and e get new variables.
            round_h.push_back(round_g.back());
            round_g.push_back(round_f.back());
            round_f.push_back(round_e.back());
            round_d.push_back(round_c.back());
            round_c.push_back(round_b.back());
            round_b.push_back(round_a.back());

            pb_variable_array<FieldT> new_round_a_variables;
            new_round_a_variables.allocate(pb, 32, "new_round_a_variables");
            round_a.emplace_back(new_round_a_variables);
            pb_variable_array<FieldT> new_round_e_variables;
            new_round_e_variables.allocate(pb, 32, "new_round_e_variables");
            round_e.emplace_back(new_round_e_variables);

            // Round i reads index i and writes index i + 1 of round_a and round_e. The next
            // iteration's shift then passes those words along.
            round_functions.emplace_back(pb, round_a[i], round_b[i], round_c[i], round_d[i],
                                         round_e[i], round_f[i], round_g[i], round_h[i],
                                         packed_W[i], SHA256_K[i], round_a[i + 1], round_e[i + 1],
                                         "round_functions");
        }

        unreduced_output.allocate(pb, 8, "unreduced_output");
        reduced_output.allocate(pb, 8, "reduced_output");
        reduce_output.reserve(8);
        for (size_t i = 0; i < 8; ++i) {
            const pb_variable_array<FieldT> output_word(output.bits.rbegin() + (7 - i) * 32,
                                                        output.bits.rbegin() + (8 - i) * 32);
            // Two 32-bit words sum to under 2^33, so 33 bits (32 + 1) suffice. Output's bits serve
            // as the result bits, so the unpacking forces them to be boolean.
            reduce_output.emplace_back(pb, unreduced_output[i], 32 + 1, reduced_output[i],
                                       pb_linear_combination_array<FieldT>(output_word),
                                       "reduce_output");
        }
    }

    // 27280 constraints: the schedule, the 64 rounds, then per output word
    // 1 * (initial word + final word) = unreduced_output and its reduction mod 2^32
    void generate_r1cs_constraints() {
        message_schedule->generate_r1cs_constraints();
        for (auto& round : round_functions) round.generate_r1cs_constraints();
        // Reuses packings made inside the rounds. round_d[3] traces back through c and b to
        // round_a[0], so round 3's packed_d is initial word 0, paired with round 63's new_a, the
        // final a. Likewise, i = 3 pairs round 0's packed_d (word 3) with round 60's new_a, the
        // final d. The packed_h values of rounds 3 down to 0 give initial words 4 to 7, paired
        // with new_e of rounds 63 down to 60.
        for (size_t i = 0; i < 4; ++i) {
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(FieldT::one(),
                                        linear_combination<FieldT>(round_functions[3 - i].packed_d) +
                                            round_functions[63 - i].packed_new_a,
                                        unreduced_output[i]),
                "unreduced_output");
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(FieldT::one(),
                                        linear_combination<FieldT>(round_functions[3 - i].packed_h) +
                                            round_functions[63 - i].packed_new_e,
                                        unreduced_output[4 + i]),
                "unreduced_output");
        }
        for (auto& reduce : reduce_output) reduce.generate_r1cs_constraints();
    }

    // Needs the values of new_block and of prev_output; fills output.
    void generate_r1cs_witness() {
        message_schedule->generate_r1cs_witness();
        for (auto& round : round_functions) round.generate_r1cs_witness();
        auto& pb = this->pb;
        for (size_t i = 0; i < 4; ++i) {
            // Uses the same pairing as the constraints, summed in the field before the reductions
            // split the sums into bits.
            pb.val(unreduced_output[i]) = pb.val(round_functions[3 - i].packed_d) +
                                          pb.val(round_functions[63 - i].packed_new_a);
            pb.val(unreduced_output[4 + i]) = pb.val(round_functions[3 - i].packed_h) +
                                              pb.val(round_functions[63 - i].packed_new_e);
        }
        for (auto& reduce : reduce_output) reduce.generate_r1cs_witness();
    }
};

}  // namespace libsnark
