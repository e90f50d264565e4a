/*
 * Builds the R1CS pieces that make up one SHA-256 round and one message-schedule step: reduction
 * of a wider packed sum modulo 2^32, three-input XOR, the small and big sigma mixes, and the
 * bitwise choice and majority functions. Each gadget works in two phases. The constructor
 * allocates variables and sub-gadgets, generate_r1cs_constraints adds equations to the protoboard,
 * and generate_r1cs_witness fills in values, so the gadget's inputs must already be assigned. The
 * bit-level gadgets compute 32 result bits and then pack them into one field variable with a
 * packing_gadget. Callers can then add words as field elements and cut the sum back with
 * lastbits_gadget.
 */
#pragma once
// Building blocks of the SHA-256 compression gadget. Every 32-bit word is a
// bit array least significant bit first.

#include <cstddef>
#include <memory>
#include <vector>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "libsnark/gadgetlib1/gadgets/basic_gadgets.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "libsnark/gadgetlib1/protoboard.hpp"

namespace libsnark {

// The low result_bits.size() bits of an X_bits-wide value X: result is X mod 2^32.
template<typename FieldT>
class lastbits_gadget : public gadget<FieldT> {
public:
    // The packed value to split. Its value must be below 2^X_bits, or no boolean assignment of
    // full_bits can satisfy the unpacking constraint.
    pb_variable<FieldT> X;
    size_t X_bits;
    pb_variable<FieldT> result;
    pb_linear_combination_array<FieldT> result_bits;
    pb_linear_combination_array<FieldT> full_bits;  // result_bits, then the overflow bits

    lastbits_gadget(protoboard<FieldT>& pb, const pb_variable<FieldT>& X, size_t X_bits,
                    const pb_variable<FieldT>& result,
                    const pb_linear_combination_array<FieldT>& result_bits,
                    const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), X(X), X_bits(X_bits), result(result),
          result_bits(result_bits), full_bits(result_bits),
          unpack_bits(nullptr), pack_result(nullptr) {
        // Allocates X_bits - result_bits.size() fresh overflow variables. With X_bits = 34 and 32
        // result bits these are bits 32 and 33. If X_bits is not larger than result_bits.size(),
        // no overflow bits are added.
        for (size_t i = result_bits.size(); i < X_bits; ++i) {
            pb_variable<FieldT> overflow;
            overflow.allocate(pb, "overflow");
            full_bits.emplace_back(pb_linear_combination<FieldT>(overflow));
        }
        // The unpacking spans all of full_bits, which ties result_bits to the low bits of X. The
        // second packing then names those same low bits as result.
        unpack_bits.reset(new packing_gadget<FieldT>(pb, full_bits, X, "pack"));
        pack_result.reset(new packing_gadget<FieldT>(pb, result_bits, result, "pack"));
    }

    // adds X = sum full_bits[i] * 2^i with boolean full_bits, then result = sum result_bits[i] * 2^i
    void generate_r1cs_constraints() {
        // Only this packing asks for boolean constraints. They cover every entry of full_bits,
        // including result_bits, which is why the second packing passes false.
        unpack_bits->generate_r1cs_constraints(true);
        pack_result->generate_r1cs_constraints(false);
    }

    void generate_r1cs_witness() {
        // The order matters: unpacking fills full_bits from X's value, and only then can result be
        // summed from the low bits. Example: X = 2^32 + 5 with X_bits 34 gives bit 32 = 1, bit 33
        // = 0 and low bits 5, so result = 5.
        unpack_bits->generate_r1cs_witness_from_packed();
        pack_result->generate_r1cs_witness_from_bits();
    }

private:
    std::shared_ptr<packing_gadget<FieldT>> unpack_bits;
    std::shared_ptr<packing_gadget<FieldT>> pack_result;
};

// out = A xor B xor C for bits; C may be known to be zero.
template<typename FieldT>
class XOR3_gadget : public gadget<FieldT> {
private:
    // Holds A xor B when C is a real input. It is left unallocated when assume_C_is_zero is set.
    pb_variable<FieldT> tmp;

public:
    pb_linear_combination<FieldT> A;
    pb_linear_combination<FieldT> B;
    pb_linear_combination<FieldT> C;
    // When set, neither the constraints nor the witness ever read C, so any placeholder may be
    // passed for it.
    bool assume_C_is_zero;
    pb_linear_combination<FieldT> out;

    XOR3_gadget(protoboard<FieldT>& pb, const pb_linear_combination<FieldT>& A,
                const pb_linear_combination<FieldT>& B, const pb_linear_combination<FieldT>& C,
                bool assume_C_is_zero, const pb_linear_combination<FieldT>& out,
                const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), A(A), B(B), C(C),
          assume_C_is_zero(assume_C_is_zero), out(out) {
        if (!assume_C_is_zero) tmp.allocate(pb, "tmp");
    }

    // adds (2A) * B = A + B - out when C is zero, else (2A) * B = A + B - tmp and (2 tmp) * C = tmp + C - out
    void generate_r1cs_constraints() {
        // The constraint encodes out = A + B - 2AB, which is xor on bits. A = B = 1 gives 2 = 2 -
        // out, so out = 0. A = 1, B = 0 gives 0 = 1 - out, so out = 1. No boolean constraints are
        // added, so out is a bit only if the inputs are bits.
        const linear_combination<FieldT> a(A), b(B);
        const FieldT two = FieldT(2);
        if (assume_C_is_zero) {
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(a * two, b, a + b - linear_combination<FieldT>(out)),
                "xor");
        } else {
            const linear_combination<FieldT> t(tmp), c(C);
            this->pb.add_r1cs_constraint(r1cs_constraint<FieldT>(a * two, b, a + b - t), "tmp");
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(t * two, c, t + c - linear_combination<FieldT>(out)),
                "out");
        }
    }

    void generate_r1cs_witness() {
        const FieldT a = this->pb.lc_val(A), b = this->pb.lc_val(B);
        // Uses the same formula as the constraint, so the witness satisfies it exactly. The second
        // stage applies the formula again to ab and c.
        const FieldT ab = a + b - FieldT(2) * a * b;
        if (assume_C_is_zero) {
            this->pb.lc_val(out) = ab;
        } else {
            this->pb.val(tmp) = ab;
            const FieldT c = this->pb.lc_val(C);
            this->pb.lc_val(out) = ab + c - FieldT(2) * ab * c;
        }
    }
};

// sigma0 (7, 18, 3) and sigma1 (17, 19, 10) of the message schedule.
template<typename FieldT>
class small_sigma_gadget : public gadget<FieldT> {
private:
    // The input word as 32 bit variables, least significant bit first.
    pb_variable_array<FieldT> W;
    pb_variable<FieldT> result;

public:
    pb_variable_array<FieldT> result_bits;
    std::vector<std::shared_ptr<XOR3_gadget<FieldT>>> compute_bits;
    std::shared_ptr<packing_gadget<FieldT>> pack_result;

    small_sigma_gadget(protoboard<FieldT>& pb, const pb_variable_array<FieldT>& W,
                       const pb_variable<FieldT>& result, size_t rot1, size_t rot2, size_t shift,
                       const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), W(W), result(result) {
        result_bits.allocate(pb, 32, "result_bits");
        compute_bits.resize(32);
        // Bit i takes input bits i + rot1 and i + rot2 modulo 32, which rotates right by rot1 and
        // by rot2, plus bit i + shift for the logical right shift. Example with shift 3: bits 29
        // to 31 have i + shift >= 32, so their shifted term is zero.
        for (size_t i = 0; i < 32; ++i) {
            const bool shifted_out = i + shift >= 32;
            // For shifted-out bits, variable 0 is passed only as a placeholder. Because
            // assume_C_is_zero is true, the XOR gadget never reads it.
            compute_bits[i].reset(new XOR3_gadget<FieldT>(
                pb, W[(i + rot1) % 32], W[(i + rot2) % 32],
                shifted_out ? pb_linear_combination<FieldT>(pb_variable<FieldT>(0))
                            : pb_linear_combination<FieldT>(W[i + shift]),
                shifted_out, result_bits[i], "compute_bits"));
        }
        pack_result.reset(new packing_gadget<FieldT>(
            pb, pb_linear_combination_array<FieldT>(result_bits), result, "pack"));
    }

    // adds the 32 XORs, then result = sum result_bits[i] * 2^i
    void generate_r1cs_constraints() {
        for (auto& bit : compute_bits) bit->generate_r1cs_constraints();
        // Passing false adds no boolean constraints for result_bits. They are bits only because
        // the XOR inputs are bits.
        pack_result->generate_r1cs_constraints(false);
    }

    void generate_r1cs_witness() {
        for (auto& bit : compute_bits) bit->generate_r1cs_witness();
        pack_result->generate_r1cs_witness_from_bits();
    }
};

// Sigma0 (2, 13, 22) and Sigma1 (6, 11, 25) of the round function.
template<typename FieldT>
class big_sigma_gadget : public gadget<FieldT> {
private:
    pb_linear_combination_array<FieldT> W;
    pb_variable<FieldT> result;

public:
    pb_variable_array<FieldT> result_bits;
    std::vector<std::shared_ptr<XOR3_gadget<FieldT>>> compute_bits;
    std::shared_ptr<packing_gadget<FieldT>> pack_result;

    big_sigma_gadget(protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& W,
                     const pb_variable<FieldT>& result, size_t rot1, size_t rot2, size_t rot3,
                     const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), W(W), result(result) {
        result_bits.allocate(pb, 32, "result_bits");
        compute_bits.resize(32);
        // Bit i is the XOR of input bits i + rot1, i + rot2 and i + rot3 modulo 32, that is, three
        // right rotations. All three terms are real inputs, so each XOR3 gadget allocates its tmp.
        for (size_t i = 0; i < 32; ++i)
            compute_bits[i].reset(new XOR3_gadget<FieldT>(pb, W[(i + rot1) % 32],
                                                          W[(i + rot2) % 32], W[(i + rot3) % 32],
                                                          false, result_bits[i], "compute_bits"));
        pack_result.reset(new packing_gadget<FieldT>(
            pb, pb_linear_combination_array<FieldT>(result_bits), result, "pack"));
    }

    // adds the 32 XORs, then result = sum result_bits[i] * 2^i
    void generate_r1cs_constraints() {
        for (auto& bit : compute_bits) bit->generate_r1cs_constraints();
        // No boolean constraints are added for result_bits. They follow from the XORs of bit
        // inputs.
        pack_result->generate_r1cs_constraints(false);
    }

    void generate_r1cs_witness() {
        for (auto& bit : compute_bits) bit->generate_r1cs_witness();
        pack_result->generate_r1cs_witness_from_bits();
    }
};

// result = X ? Y : Z bitwise.
template<typename FieldT>
class choice_gadget : public gadget<FieldT> {
private:
    pb_variable_array<FieldT> result_bits;

public:
    pb_linear_combination_array<FieldT> X;
    pb_linear_combination_array<FieldT> Y;
    pb_linear_combination_array<FieldT> Z;
    pb_variable<FieldT> result;
    std::shared_ptr<packing_gadget<FieldT>> pack_result;

    choice_gadget(protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& X,
                  const pb_linear_combination_array<FieldT>& Y,
                  const pb_linear_combination_array<FieldT>& Z, const pb_variable<FieldT>& result,
                  const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), X(X), Y(Y), Z(Z), result(result) {
        result_bits.allocate(pb, 32, "result_bits");
        pack_result.reset(new packing_gadget<FieldT>(
            pb, pb_linear_combination_array<FieldT>(result_bits), result, "pack"));
    }

    // adds X[i] * (Y[i] - Z[i]) = result_bits[i] - Z[i] for each i, then the packing of result
    void generate_r1cs_constraints() {
        // The constraint rearranges to result = Z + X(Y - Z), so X = 1 gives Y and X = 0 gives Z.
        // Example: X = 1, Y = 0, Z = 1 gives 1 * (0 - 1) = r - 1, so r = 0. The result bits get no
        // boolean check; they are bits when X, Y and Z are.
        for (size_t i = 0; i < 32; ++i) {
            const linear_combination<FieldT> z(Z[i]);
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(X[i], linear_combination<FieldT>(Y[i]) - z,
                                        linear_combination<FieldT>(result_bits[i]) - z),
                "result_bits");
        }
        pack_result->generate_r1cs_constraints(false);
    }

    void generate_r1cs_witness() {
        for (size_t i = 0; i < 32; ++i) {
            const FieldT x = this->pb.lc_val(X[i]), y = this->pb.lc_val(Y[i]),
                         z = this->pb.lc_val(Z[i]);
            // Evaluates the same selection as the constraint, in the form x*y + (1-x)*z.
            this->pb.val(result_bits[i]) = x * y + (FieldT::one() - x) * z;
        }
        pack_result->generate_r1cs_witness_from_bits();
    }
};

// result = majority(X, Y, Z) bitwise.
template<typename FieldT>
class majority_gadget : public gadget<FieldT> {
private:
    pb_variable_array<FieldT> result_bits;
    std::shared_ptr<packing_gadget<FieldT>> pack_result;

public:
    pb_linear_combination_array<FieldT> X;
    pb_linear_combination_array<FieldT> Y;
    pb_linear_combination_array<FieldT> Z;
    pb_variable<FieldT> result;

    majority_gadget(protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& X,
                    const pb_linear_combination_array<FieldT>& Y,
                    const pb_linear_combination_array<FieldT>& Z, const pb_variable<FieldT>& result,
                    const std::string& annotation_prefix)
        : gadget<FieldT>(pb, annotation_prefix), X(X), Y(Y), Z(Z), result(result) {
        result_bits.allocate(pb, 32, "result_bits");
        pack_result.reset(new packing_gadget<FieldT>(
            pb, pb_linear_combination_array<FieldT>(result_bits), result, "pack"));
    }

    // adds, per bit, boolean(r) and (X+Y+Z-2r) * (1 - (X+Y+Z-2r)) = 0; then the packing of result
    void generate_r1cs_constraints() {
        for (size_t i = 0; i < 32; ++i) {
            // With r boolean, rest = sum - 2r must be 0 or 1, which fixes r for each sum from 0 to
            // 3. Example: for sum 2, r = 0 gives rest 2 and 2 * (1 - 2) != 0, while r = 1 gives
            // rest 0.
            const linear_combination<FieldT> r(result_bits[i]);
            const linear_combination<FieldT> rest = linear_combination<FieldT>(X[i]) +
                                                    linear_combination<FieldT>(Y[i]) +
                                                    linear_combination<FieldT>(Z[i]) - r * FieldT(2);
            // Unlike the other bit gadgets, this gadget needs the boolean constraint. Without it,
            // sum 1 would also admit r = 1/2 with rest 0.
            generate_boolean_r1cs_constraint<FieldT>(this->pb, result_bits[i], "result_bits");
            this->pb.add_r1cs_constraint(
                r1cs_constraint<FieldT>(rest, linear_combination<FieldT>(FieldT::one()) - rest,
                                        FieldT::zero()),
                "result_bits");
        }
        pack_result->generate_r1cs_constraints(false);
    }

    void generate_r1cs_witness() {
        for (size_t i = 0; i < 32; ++i) {
            const FieldT sum = this->pb.lc_val(X[i]) + this->pb.lc_val(Y[i]) + this->pb.lc_val(Z[i]);
            // Sets the bit when at least two of the three input bits are 1. That is the only
            // boolean r that makes rest 0 or 1.
            const bool majority = sum == FieldT(2) || sum == FieldT(3);
            this->pb.val(result_bits[i]) = majority ? FieldT::one() : FieldT::zero();
        }
        pack_result->generate_r1cs_witness_from_bits();
    }
};

}  // namespace libsnark
