/*
 * Decomposes a field element into its canonical bits and forces that decomposition to be unique.
 * The constructor reads the bits of r - 1 once and allocates the bits and the comparison chain. It
 * also allocates one running-product variable for each one-bit of r - 1 below the top, and builds
 * a one-bit lookup per bit. generate_r1cs_constraints then packs, booleanises and bounds the bits,
 * and generate_r1cs_witness fills the same variables. The bound and the witness use up
 * m_prefix_equal in the order the constructor appended it, so the three top-down loops over i must
 * stay in step.
 */
#include "ethsnarks/gadgets/field2bits_strict.hpp"

#include "ethsnarks/utils/make_variable.hpp"
#include "libsnark/gadgetlib1/boolean_constraint.hpp"

namespace ethsnarks {
namespace {

// Bits of r - 1, least significant first.
std::vector<bool> modulus_minus_one_bits() {
    // -1 in the field is r - 1, and as_bigint gives its canonical integer in 64-bit limbs. Bit i
    // sits in limb i / 64 at position i % 64, so bit 70 is bit 6 of limb 1.
    const FieldT minus_one = -FieldT::one();
    const auto canonical = minus_one.as_bigint();
    std::vector<bool> bits(FieldT::size_in_bits());
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = (canonical.data[i / 64] >> (i % 64)) & 1u;
    return bits;
}

}  // namespace

field2bits_strict::field2bits_strict(ProtoboardT& pb, const VariableT& in_field_element,
                                     const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix),
      m_element(in_field_element),
      m_modulus_minus_one_bits(modulus_minus_one_bits()) {
    const size_t n = FieldT::size_in_bits();
    m_bits.allocate(pb, n, FMT(annotation_prefix, ".bits"));
    m_results.allocate(pb, n - 1, FMT(annotation_prefix, ".results"));
    m_comparisons.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // A one-bit of r - 1 gives the constant table {1, 1}, so that lookup always yields 1. A
        // zero-bit gives {0, 1}, so the lookup yields the element's own bit.
        const std::vector<FieldT> table = m_modulus_minus_one_bits[i]
                                              ? std::vector<FieldT>{FieldT::one(), FieldT::one()}
                                              : std::vector<FieldT>{FieldT::zero(), FieldT::one()};
        m_comparisons.emplace_back(pb, table, m_bits[i], FMT(annotation_prefix, ".cmp_%zu", i));
    }
    // The top bit of r - 1 is one: the first running product is that bit itself.
    for (size_t i = n - 1; i-- > 0;)
        if (m_modulus_minus_one_bits[i])
            m_prefix_equal.emplace_back(make_variable(pb, FMT(annotation_prefix, ".prefix_%zu", i)));
}

void field2bits_strict::generate_r1cs_constraints() {
    const size_t n = m_bits.size();
    std::vector<LinearTermT> packed;
    packed.reserve(n);
    FieldT power = FieldT::one();
    for (size_t i = 0; i < n; ++i) {
        // The coefficient is 2^i, doubled each step. n bits can encode integers above r, so
        // packing alone can admit a second decomposition; the bound below excludes it.
        packed.emplace_back(m_bits[i], power);
        power += power;
    }
    pb.add_r1cs_constraint(ConstraintT(FieldT::one(), LinearCombinationT(packed), m_element),
                           ".packing");
    for (size_t i = 0; i < n; ++i)
        libsnark::generate_boolean_r1cs_constraint<FieldT>(pb, m_bits[i], ".bitness");

    for (auto& comparison : m_comparisons) comparison.generate_r1cs_constraints();
    // The chain multiplies comparison results from the top down, so results[k] ends up as the
    // product of cmp[k] through cmp[n-1].
    pb.add_r1cs_constraint(
        ConstraintT(m_comparisons[n - 2].result(), m_comparisons[n - 1].result(), m_results[n - 2]),
        ".results");
    for (size_t i = n - 2; i > 0; --i)
        pb.add_r1cs_constraint(
            ConstraintT(m_comparisons[i - 1].result(), m_results[i], m_results[i - 1]), ".results");

    // Bound by r - 1, from the top bit down.
    VariableT prefix = m_bits[n - 1];
    size_t next_prefix = 0;
    // prefix is 1 only while the element has a one at the top bit and at every one-bit of r - 1
    // passed so far. Its higher bits then match r - 1, and each zero-bit of r - 1 forces a zero.
    // Once prefix is 0, the element is already below r - 1 and the lower bits are free.
    for (size_t i = n - 1; i-- > 0;) {
        if (m_modulus_minus_one_bits[i]) {
            const VariableT& product = m_prefix_equal[next_prefix++];
            pb.add_r1cs_constraint(ConstraintT(prefix, m_bits[i], product), ".prefix");
            prefix = product;
        } else {
            pb.add_r1cs_constraint(ConstraintT(m_bits[i], prefix, FieldT::zero()), ".below r");
        }
    }
}

void field2bits_strict::generate_r1cs_witness() {
    const size_t n = m_bits.size();
    // Fills in the bits of the element's canonical integer, least significant first, so they meet
    // both the packing and the bound.
    m_bits.fill_with_bits_of_field_element(pb, pb.val(m_element));
    for (auto& comparison : m_comparisons) comparison.generate_r1cs_witness();
    pb.val(m_results[n - 2]) =
        pb.val(m_comparisons[n - 2].result()) * pb.val(m_comparisons[n - 1].result());
    for (size_t i = n - 2; i > 0; --i)
        pb.val(m_results[i - 1]) = pb.val(m_comparisons[i - 1].result()) * pb.val(m_results[i]);

    // Mirrors the constraint loop, with the same top-down order and the same skipping of
    // zero-bits. Each prefix variable therefore gets the product its constraint expects.
    FieldT prefix = pb.val(m_bits[n - 1]);
    size_t next_prefix = 0;
    for (size_t i = n - 1; i-- > 0;) {
        if (!m_modulus_minus_one_bits[i]) continue;
        prefix = prefix * pb.val(m_bits[i]);
        pb.val(m_prefix_equal[next_prefix++]) = prefix;
    }
}

}  // namespace ethsnarks
