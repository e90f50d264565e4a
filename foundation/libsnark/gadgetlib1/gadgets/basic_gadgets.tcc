// Implementation of the basic published gadgets (included by basic_gadgets.hpp).
#pragma once

#include <algorithm>

#include "lib_utils/tarvik/utils/errors.hpp"

namespace libsnark {

// ---------------------------------------------------------------- packing

template <typename FieldT>
packing_gadget<FieldT>::packing_gadget(protoboard<FieldT>& pb,
                                       const pb_linear_combination_array<FieldT>& bits,
                                       const pb_linear_combination<FieldT>& packed,
                                       const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix), bits(bits), packed(packed) {}

template <typename FieldT>
void packing_gadget<FieldT>::generate_r1cs_constraints(bool enforce_bitness) {
  this->pb.add_r1cs_constraint(
      r1cs_constraint<FieldT>(linear_combination<FieldT>(FieldT::one()), pb_packing_sum<FieldT>(bits),
                              packed),
      FMT(this->annotation_prefix, " packing_constraint"));
  if (enforce_bitness) {
    for (size_t i = 0; i < bits.size(); ++i) {
      generate_boolean_r1cs_constraint<FieldT>(this->pb, bits[i],
                                               FMT(this->annotation_prefix, " bitness_%zu", i));
    }
  }
}

template <typename FieldT>
void packing_gadget<FieldT>::generate_r1cs_witness_from_packed() {
  // A value wider than the bits keeps only its low bits here, which leaves
  // the packing constraint unsatisfied.
  packed.evaluate(this->pb);
  bits.fill_with_bits_of_field_element(this->pb, this->pb.lc_val(packed));
}

template <typename FieldT>
void packing_gadget<FieldT>::generate_r1cs_witness_from_bits() {
  bits.evaluate(this->pb);
  FieldT sum = FieldT::zero();
  FieldT weight = FieldT::one();
  for (const auto& bit : bits) {
    sum += weight * this->pb.lc_val(bit);
    weight += weight;
  }
  this->pb.lc_val(packed) = sum;
}

// ----------------------------------------------------------- multipacking

template <typename FieldT>
multipacking_gadget<FieldT>::multipacking_gadget(
    protoboard<FieldT>& pb, const pb_linear_combination_array<FieldT>& bits,
    const pb_linear_combination_array<FieldT>& packed_vars, size_t chunk_size,
    const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix),
      bits(bits),
      packed_vars(packed_vars),
      chunk_size(chunk_size),
      num_chunks(chunk_size == 0 ? 0 : (bits.size() + chunk_size - 1) / chunk_size) {
  TCHECK_GT(chunk_size, 0u) << "multipacking needs a positive chunk size";
  TCHECK_EQ(packed_vars.size(), num_chunks) << "multipacking needs one packed value per chunk";
  packers.reserve(num_chunks);
  for (size_t i = 0; i < num_chunks; ++i) {
    const size_t begin = i * chunk_size;
    const size_t end = std::min(begin + chunk_size, bits.size());
    packers.emplace_back(this->pb,
                         pb_linear_combination_array<FieldT>(bits.begin() + begin, bits.begin() + end),
                         packed_vars[i], FMT(this->annotation_prefix, " packers_%zu", i));
  }
}

template <typename FieldT>
void multipacking_gadget<FieldT>::generate_r1cs_constraints(bool enforce_bitness) {
  for (auto& packer : packers) packer.generate_r1cs_constraints(enforce_bitness);
}

template <typename FieldT>
void multipacking_gadget<FieldT>::generate_r1cs_witness_from_packed() {
  for (auto& packer : packers) packer.generate_r1cs_witness_from_packed();
}

template <typename FieldT>
void multipacking_gadget<FieldT>::generate_r1cs_witness_from_bits() {
  for (auto& packer : packers) packer.generate_r1cs_witness_from_bits();
}

// ---------------------------------------------------------- dual variable

template <typename FieldT>
dual_variable_gadget<FieldT>::dual_variable_gadget(protoboard<FieldT>& pb, size_t width,
                                                   const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix) {
  packed.allocate(pb, FMT(this->annotation_prefix, " packed"));
  bits.allocate(pb, width, FMT(this->annotation_prefix, " bits"));
  consistency_check = std::make_shared<packing_gadget<FieldT>>(
      pb, bits, packed, FMT(this->annotation_prefix, " consistency_check"));
}

template <typename FieldT>
dual_variable_gadget<FieldT>::dual_variable_gadget(protoboard<FieldT>& pb,
                                                   const pb_variable_array<FieldT>& bits,
                                                   const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix), bits(bits) {
  packed.allocate(pb, FMT(this->annotation_prefix, " packed"));
  consistency_check = std::make_shared<packing_gadget<FieldT>>(
      pb, this->bits, packed, FMT(this->annotation_prefix, " consistency_check"));
}

template <typename FieldT>
dual_variable_gadget<FieldT>::dual_variable_gadget(protoboard<FieldT>& pb,
                                                   const pb_variable<FieldT>& packed, size_t width,
                                                   const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix), packed(packed) {
  bits.allocate(pb, width, FMT(this->annotation_prefix, " bits"));
  consistency_check = std::make_shared<packing_gadget<FieldT>>(
      pb, bits, this->packed, FMT(this->annotation_prefix, " consistency_check"));
}

template <typename FieldT>
void dual_variable_gadget<FieldT>::generate_r1cs_constraints(bool enforce_bitness) {
  consistency_check->generate_r1cs_constraints(enforce_bitness);
}

template <typename FieldT>
void dual_variable_gadget<FieldT>::generate_r1cs_witness_from_packed() {
  consistency_check->generate_r1cs_witness_from_packed();
}

template <typename FieldT>
void dual_variable_gadget<FieldT>::generate_r1cs_witness_from_bits() {
  consistency_check->generate_r1cs_witness_from_bits();
}

// ------------------------------------------------------------ disjunction

template <typename FieldT>
disjunction_gadget<FieldT>::disjunction_gadget(protoboard<FieldT>& pb,
                                               const pb_variable_array<FieldT>& inputs,
                                               const pb_variable<FieldT>& output,
                                               const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix), inputs(inputs), output(output) {
  TCHECK_GE(inputs.size(), 1u) << "disjunction needs at least one input";
  inv.allocate(pb, FMT(this->annotation_prefix, " inv"));
}

template <typename FieldT>
void disjunction_gadget<FieldT>::generate_r1cs_constraints() {
  linear_combination<FieldT> a1, b1, c1;
  a1.add_term(inv);
  for (const auto& input : inputs) b1.add_term(input);
  c1.add_term(output);
  this->pb.add_r1cs_constraint(r1cs_constraint<FieldT>(a1, b1, c1),
                               FMT(this->annotation_prefix, " inv*sum=output"));

  linear_combination<FieldT> a2, b2, c2;
  a2.add_term(variable<FieldT>(0));
  a2.add_term(output, -FieldT::one());
  for (const auto& input : inputs) b2.add_term(input);
  c2.add_term(variable<FieldT>(0), FieldT::zero());
  this->pb.add_r1cs_constraint(r1cs_constraint<FieldT>(a2, b2, c2),
                               FMT(this->annotation_prefix, " (1-output)*sum=0"));
}

template <typename FieldT>
void disjunction_gadget<FieldT>::generate_r1cs_witness() {
  FieldT sum = FieldT::zero();
  for (const auto& input : inputs) sum += this->pb.val(input);
  if (sum.is_zero()) {
    this->pb.val(inv) = FieldT::zero();
    this->pb.val(output) = FieldT::zero();
  } else {
    this->pb.val(inv) = sum.inverse();
    this->pb.val(output) = FieldT::one();
  }
}

// ------------------------------------------------------------ conjunction

template <typename FieldT>
conjunction_gadget<FieldT>::conjunction_gadget(protoboard<FieldT>& pb,
                                               const pb_variable_array<FieldT>& inputs,
                                               const pb_variable<FieldT>& output,
                                               const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix), inputs(inputs), output(output) {
  TCHECK_GE(inputs.size(), 1u) << "conjunction needs at least one input";
  inv.allocate(pb, FMT(this->annotation_prefix, " inv"));
}

template <typename FieldT>
void conjunction_gadget<FieldT>::generate_r1cs_constraints() {
  const FieldT count(static_cast<long>(inputs.size()));

  linear_combination<FieldT> a1, b1, c1;
  a1.add_term(inv);
  b1.add_term(variable<FieldT>(0), count);
  for (const auto& input : inputs) b1.add_term(input, -FieldT::one());
  c1.add_term(variable<FieldT>(0));
  c1.add_term(output, -FieldT::one());
  this->pb.add_r1cs_constraint(r1cs_constraint<FieldT>(a1, b1, c1),
                               FMT(this->annotation_prefix, " inv*(n-sum)=1-output"));

  linear_combination<FieldT> a2, b2, c2;
  a2.add_term(output);
  b2.add_term(variable<FieldT>(0), count);
  for (const auto& input : inputs) b2.add_term(input, -FieldT::one());
  c2.add_term(variable<FieldT>(0), FieldT::zero());
  this->pb.add_r1cs_constraint(r1cs_constraint<FieldT>(a2, b2, c2),
                               FMT(this->annotation_prefix, " output*(n-sum)=0"));
}

template <typename FieldT>
void conjunction_gadget<FieldT>::generate_r1cs_witness() {
  FieldT missing(static_cast<long>(inputs.size()));
  for (const auto& input : inputs) missing -= this->pb.val(input);
  if (missing.is_zero()) {
    this->pb.val(inv) = FieldT::zero();
    this->pb.val(output) = FieldT::one();
  } else {
    this->pb.val(inv) = missing.inverse();
    this->pb.val(output) = FieldT::zero();
  }
}

// ------------------------------------------------------------- comparison

template <typename FieldT>
comparison_gadget<FieldT>::comparison_gadget(protoboard<FieldT>& pb, size_t n,
                                             const pb_linear_combination<FieldT>& A,
                                             const pb_linear_combination<FieldT>& B,
                                             const pb_variable<FieldT>& less,
                                             const pb_variable<FieldT>& less_or_eq,
                                             const std::string& annotation_prefix)
    : gadget<FieldT>(pb, annotation_prefix), n(n), A(A), B(B), less(less), less_or_eq(less_or_eq) {
  TCHECK_GE(n, 1u) << "comparison needs at least one bit";
  alpha.allocate(pb, n, FMT(this->annotation_prefix, " alpha"));
  alpha.emplace_back(less_or_eq);
  alpha_packed.allocate(pb, FMT(this->annotation_prefix, " alpha_packed"));
  not_all_zeros.allocate(pb, FMT(this->annotation_prefix, " not_all_zeros"));
  pack_alpha = std::make_shared<packing_gadget<FieldT>>(
      pb, alpha, alpha_packed, FMT(this->annotation_prefix, " pack_alpha"));
  all_zeros_test = std::make_shared<disjunction_gadget<FieldT>>(
      pb, pb_variable_array<FieldT>(alpha.begin(), alpha.end() - 1), not_all_zeros,
      FMT(this->annotation_prefix, " all_zeros_test"));
}

template <typename FieldT>
void comparison_gadget<FieldT>::generate_r1cs_constraints() {
  // 2^n + B - A lies in [2^n + 1, 2^(n+1)) when A < B, equals 2^n when A = B
  // and lies below 2^n when A > B: bit n is less_or_eq and, when it is set,
  // the low bits are all zero exactly when A = B.
  generate_boolean_r1cs_constraint<FieldT>(this->pb, not_all_zeros,
                                           FMT(this->annotation_prefix, " not_all_zeros"));
  pack_alpha->generate_r1cs_constraints(true);
  linear_combination<FieldT> shifted_difference(FieldT(2) ^ n);
  shifted_difference = shifted_difference + B - A;
  this->pb.add_r1cs_constraint(
      r1cs_constraint<FieldT>(linear_combination<FieldT>(FieldT::one()), shifted_difference,
                              alpha_packed),
      FMT(this->annotation_prefix, " main_constraint"));
  all_zeros_test->generate_r1cs_constraints();
  this->pb.add_r1cs_constraint(r1cs_constraint<FieldT>(less_or_eq, not_all_zeros, less),
                               FMT(this->annotation_prefix, " less"));
}

template <typename FieldT>
void comparison_gadget<FieldT>::generate_r1cs_witness() {
  A.evaluate(this->pb);
  B.evaluate(this->pb);
  this->pb.val(alpha_packed) = (FieldT(2) ^ n) + this->pb.lc_val(B) - this->pb.lc_val(A);
  pack_alpha->generate_r1cs_witness_from_packed();
  all_zeros_test->generate_r1cs_witness();
  this->pb.val(less) = this->pb.val(less_or_eq) * this->pb.val(not_all_zeros);
}

}  // namespace libsnark
