// The basic published gadgets: bit packing, multi-packing, dual variables,
// disjunction, conjunction and the n-bit comparison.
//
// Each constructor allocates (members are declared in allocation order),
// generate_r1cs_constraints adds the constraints and generate_r1cs_witness*
// fills the values. Bit arrays are least significant bit first. The order of
// allocation and of constraints below fixes the circuit and its keys.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "libsnark/gadgetlib1/gadget.hpp"
#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "libsnark/gadgetlib1/protoboard.hpp"

namespace libsnark {

// Packs bits into one value. Allocates nothing.
template <typename FieldT>
class packing_gadget : public gadget<FieldT> {
 public:
  const pb_linear_combination_array<FieldT> bits;
  const pb_linear_combination<FieldT> packed;

  packing_gadget(protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& bits,
                 const pb_linear_combination<FieldT>& packed,
                 const std::string& annotation_prefix = "");

  // Adds 1 * (sum bits[i] * 2^i) = packed, then (with enforce_bitness)
  // bits[i] * (1 - bits[i]) = 0 for i = 0 .. n-1.
  void generate_r1cs_constraints(bool enforce_bitness);
  // bits = the n low bits of packed. A wider value keeps only its low bits, so
  // the packing constraint is left unsatisfied.
  void generate_r1cs_witness_from_packed();
  // packed = sum bits[i] * 2^i.
  void generate_r1cs_witness_from_bits();
};

// One packing_gadget per chunk of chunk_size bits (the last chunk may be
// shorter): chunk i packs bits[i*chunk_size .. min((i+1)*chunk_size, n)) into
// packed_vars[i]. Allocates nothing.
template <typename FieldT>
class multipacking_gadget : public gadget<FieldT> {
 private:
  std::vector<packing_gadget<FieldT>> packers;

 public:
  const pb_linear_combination_array<FieldT> bits;
  const pb_linear_combination_array<FieldT> packed_vars;
  const size_t chunk_size;
  const size_t num_chunks;

  // Check: packed_vars holds one entry per chunk.
  multipacking_gadget(protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& bits,
                      const pb_linear_combination_array<FieldT>& packed_vars, size_t chunk_size,
                      const std::string& annotation_prefix = "");

  // The constraints of each chunk's packing_gadget, chunk by chunk.
  void generate_r1cs_constraints(bool enforce_bitness);
  void generate_r1cs_witness_from_packed();
  void generate_r1cs_witness_from_bits();
};

// A value held both as one variable and as its bits.
template <typename FieldT>
class dual_variable_gadget : public gadget<FieldT> {
 private:
  std::shared_ptr<packing_gadget<FieldT>> consistency_check;

 public:
  pb_variable<FieldT> packed;
  pb_variable_array<FieldT> bits;

  // Allocates packed, then width bits.
  dual_variable_gadget(protoboard<FieldT>& pb, size_t width,
                       const std::string& annotation_prefix = "");
  // Uses the given bits, allocates packed.
  dual_variable_gadget(protoboard<FieldT>& pb, const pb_variable_array<FieldT>& bits,
                       const std::string& annotation_prefix = "");
  // Uses the given packed variable, allocates width bits.
  dual_variable_gadget(protoboard<FieldT>& pb, const pb_variable<FieldT>& packed, size_t width,
                       const std::string& annotation_prefix = "");

  // The packing constraint, then (with enforce_bitness) one boolean
  // constraint per bit.
  void generate_r1cs_constraints(bool enforce_bitness);
  void generate_r1cs_witness_from_packed();
  void generate_r1cs_witness_from_bits();
};

// output = 1 when some input is non-zero, else 0. Allocates inv.
// Nothing makes output boolean by itself.
template <typename FieldT>
class disjunction_gadget : public gadget<FieldT> {
 private:
  pb_variable<FieldT> inv;

 public:
  const pb_variable_array<FieldT> inputs;
  const pb_variable<FieldT> output;

  // Check: at least one input.
  disjunction_gadget(protoboard<FieldT>& pb, const pb_variable_array<FieldT>& inputs,
                     const pb_variable<FieldT>& output, const std::string& annotation_prefix = "");

  // Adds inv * (sum inputs) = output, then (1 - output) * (sum inputs) = 0.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// output = 1 when every input is 1, else 0 (for boolean inputs). Allocates inv.
template <typename FieldT>
class conjunction_gadget : public gadget<FieldT> {
 private:
  pb_variable<FieldT> inv;

 public:
  const pb_variable_array<FieldT> inputs;
  const pb_variable<FieldT> output;

  // Check: at least one input.
  conjunction_gadget(protoboard<FieldT>& pb, const pb_variable_array<FieldT>& inputs,
                     const pb_variable<FieldT>& output, const std::string& annotation_prefix = "");

  // Adds inv * (n - sum inputs) = 1 - output, then output * (n - sum inputs) = 0.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

// less = (A < B), less_or_eq = (A <= B) for A and B below 2^n: represents
// 2^n + B - A in n + 1 bits, whose top bit is less_or_eq. Allocates n + 3
// variables and adds n + 7 constraints.
template <typename FieldT>
class comparison_gadget : public gadget<FieldT> {
 private:
  pb_variable_array<FieldT> alpha;  // n allocated bits, then less_or_eq as bit n
  pb_variable<FieldT> alpha_packed;
  pb_variable<FieldT> not_all_zeros;
  std::shared_ptr<packing_gadget<FieldT>> pack_alpha;
  std::shared_ptr<disjunction_gadget<FieldT>> all_zeros_test;  // allocates its inv

 public:
  const size_t n;
  const pb_linear_combination<FieldT> A;
  const pb_linear_combination<FieldT> B;
  const pb_variable<FieldT> less;
  const pb_variable<FieldT> less_or_eq;

  comparison_gadget(protoboard<FieldT>& pb, size_t n, const pb_linear_combination<FieldT>& A,
                    const pb_linear_combination<FieldT>& B, const pb_variable<FieldT>& less,
                    const pb_variable<FieldT>& less_or_eq,
                    const std::string& annotation_prefix = "");

  // Adds, in order: not_all_zeros boolean; the packing of alpha[0..n] into
  // alpha_packed with bitness; 1 * (2^n + B - A) = alpha_packed; the
  // disjunction of alpha[0..n-1] into not_all_zeros; less_or_eq *
  // not_all_zeros = less.
  void generate_r1cs_constraints();
  void generate_r1cs_witness();
};

}  // namespace libsnark

#include "libsnark/gadgetlib1/gadgets/basic_gadgets.tcc"
