/*
 * Gives gadgets handles onto protoboard storage. A pb_variable is a variable index taken from the
 * board. A pb_linear_combination is either a wrapped variable or a combination that owns its own
 * value slot on the board. The two array types apply the same operations element by element.
 * Values move between host types and the board only through pb.val (for variables) and pb.lc_val
 * (for combination slots), with bit arrays written, read and checked least significant bit first.
 * The free pb_*sum functions read no board values; they only fold the combinations' terms into one
 * linear_combination.
 */
#pragma once
// Board handles: variables, variable arrays, and linear combinations whose
// value the board can hold. Bit arrays are least significant bit first.

#include <cstddef>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "libsnark/common/fmt.hpp"
#include "libsnark/relations/variable.hpp"

namespace libsnark {

using lc_index_t = std::uint64_t;

// Declared ahead so the handles can take a board by reference; its definition comes from the board
// header included at the end of this file.
template <typename FieldT>
class protoboard;

template <typename FieldT>
class pb_variable : public variable<FieldT> {
public:
    // Index 0 is the constant one, so a default-built pb_variable names the constant one until
    // allocate gives it an index of its own.
    constexpr pb_variable(const var_index_t index = 0) : variable<FieldT>(index) {}  // NOLINT: implicit, as gadgets expect

    // Each call takes a new index from the board and overwrites the old one; the annotation is
    // passed through unchanged.
    void allocate(protoboard<FieldT>& pb, const std::string& annotation = "") {
        this->index = pb.allocate_var_index(annotation);
    }
};

// The board's constant one (variable 0).
template <typename FieldT>
inline constexpr pb_variable<FieldT> pb_variable_one{0};

}  // namespace libsnark

// `ONE` and `libsnark::ONE` both name the constant one wherever FieldT is the
// field in scope, as in libsnark and ethsnarks code.
using libsnark::pb_variable_one;
// The macro expands to a template use, so it compiles only where a type named FieldT is in scope
// at the point of use.
#define ONE pb_variable_one<FieldT>

namespace libsnark {

namespace detail {
// Reads bit i of the field element's integer form: the bit sits in limb i / limb_bits at position
// i % limb_bits. With 64-bit limbs, bit 70 is limb 1, bit 6. Positions past the last limb read as
// false, not as an out-of-range access.
template <typename FieldT>
bool field_bit(const FieldT& value, std::size_t i) {
    const auto bits = value.as_bigint();
    constexpr std::size_t limb_bits = sizeof(bits.data[0]) * 8;
    constexpr std::size_t num_limbs = sizeof(bits.data) / sizeof(bits.data[0]);
    if (i / limb_bits >= num_limbs) return false;
    return (bits.data[i / limb_bits] >> (i % limb_bits)) & 1;
}
}  // namespace detail

template <typename FieldT>
class pb_variable_array : public std::vector<pb_variable<FieldT>> {
    using contents = std::vector<pb_variable<FieldT>>;

public:
    pb_variable_array() = default;
    pb_variable_array(std::size_t count, const pb_variable<FieldT>& value) : contents(count, value) {}
    pb_variable_array(typename contents::const_iterator first, typename contents::const_iterator last)
        : contents(first, last) {}
    pb_variable_array(typename contents::const_reverse_iterator first,
                      typename contents::const_reverse_iterator last)
        : contents(first, last) {}
    // Implicit, so a plain vector of variables, such as a slice built elsewhere, passes wherever
    // an array is expected.
    pb_variable_array(const contents& vars) : contents(vars) {}  // NOLINT
    pb_variable_array(std::initializer_list<pb_variable<FieldT>> vars) : contents(vars) {}

    // Allocates n consecutive variables.
    void allocate(protoboard<FieldT>& pb, const std::size_t n, const std::string& annotation_prefix = "") {
        // Resizing first means every element ends up with a fresh board index; annotations are the
        // prefix followed by "_0", "_1" and so on.
        this->resize(n);
        for (std::size_t i = 0; i < n; ++i) (*this)[i].allocate(pb, FMT(annotation_prefix, "_%zu", i));
    }

    void fill_with_field_elements(protoboard<FieldT>& pb, const std::vector<FieldT>& vals) const {
        // Writes vals[i] into variable i. vals must not be longer than the array; a shorter vals
        // leaves the remaining variables untouched.
        for (std::size_t i = 0; i < vals.size(); ++i) pb.val((*this)[i]) = vals[i];
    }

    void fill_with_bits(protoboard<FieldT>& pb, const std::vector<bool>& bits) const {
        // Same length rule as fill_with_field_elements; true becomes the field's one and false its
        // zero.
        for (std::size_t i = 0; i < bits.size(); ++i) pb.val((*this)[i]) = bits[i] ? FieldT::one() : FieldT::zero();
    }

    // Bit i of the value into variable i, for every variable of the array.
    void fill_with_bits_of_ulong(protoboard<FieldT>& pb, const unsigned long i) const {
        fill_with_bits_of_field_element(pb, FieldT(i, true));
    }

    // Every variable of the array is written, so bits of r above the array's length are dropped.
    // For r = 13 (binary 1101) and four variables the values are 1, 0, 1, 1; with three variables
    // they are 1, 0, 1. Positions past the integer's limbs are written as 0.
    void fill_with_bits_of_field_element(protoboard<FieldT>& pb, const FieldT& r) const {
        const auto bits = r.as_bigint();
        constexpr std::size_t limb_bits = sizeof(bits.data[0]) * 8;
        constexpr std::size_t num_limbs = sizeof(bits.data) / sizeof(bits.data[0]);
        for (std::size_t i = 0; i < this->size(); ++i) {
            const bool bit = i / limb_bits < num_limbs && ((bits.data[i / limb_bits] >> (i % limb_bits)) & 1);
            pb.val((*this)[i]) = bit ? FieldT::one() : FieldT::zero();
        }
    }

    // Returns a copy of the board values, in array order.
    std::vector<FieldT> get_vals(const protoboard<FieldT>& pb) const {
        std::vector<FieldT> result(this->size());
        for (std::size_t i = 0; i < this->size(); ++i) result[i] = pb.val((*this)[i]);
        return result;
    }

    // Every value must be 0 or 1 (a broken invariant otherwise).
    std::vector<bool> get_bits(const protoboard<FieldT>& pb) const {
        std::vector<bool> result;
        result.reserve(this->size());
        for (std::size_t i = 0; i < this->size(); ++i) {
            const FieldT v = pb.val((*this)[i]);
            // The message names the variable's board index, not its position in the array.
            TCHECK(v == FieldT::zero() || v == FieldT::one()) << "variable " << (*this)[i].index << " is not a bit";
            result.push_back(v == FieldT::one());
        }
        return result;
    }

    // Sum of bit i * 2^i.
    FieldT get_field_element_from_bits(const protoboard<FieldT>& pb) const {
        // Unlike get_bits, this runs no check: any value other than one counts as 0. power doubles
        // in the field on each step, so values 1, 0, 1 give 1 + 4 = 5.
        FieldT result = FieldT::zero();
        FieldT power = FieldT::one();
        for (std::size_t i = 0; i < this->size(); ++i) {
            if (pb.val((*this)[i]) == FieldT::one()) result += power;
            power += power;
        }
        return result;
    }
};

// A linear combination whose value the board holds: either a single
// variable (is_variable, index = the variable) or a slot of the board's
// linear-combination values (index = the slot).
template <typename FieldT>
class pb_linear_combination : public linear_combination<FieldT> {
public:
    bool is_variable = false;
    lc_index_t index = 0;

    // A default-built combination has no terms and is not a variable; assign gives it a board slot
    // before evaluate or any lc_val use.
    pb_linear_combination() = default;
    // Keeps the variable as a single term with coefficient one, so code that reads terms, such as
    // pb_sum, handles both kinds of combination alike.
    pb_linear_combination(const pb_variable<FieldT>& var)  // NOLINT
        : linear_combination<FieldT>(var), is_variable(true), index(var.index) {}

    // Takes a fresh value slot on the board for the combination.
    void assign(protoboard<FieldT>& pb, const linear_combination<FieldT>& lc) {
        // The terms are copied as given, merged or not. Every call takes a fresh slot, and a
        // former variable wrapper becomes slot-backed.
        this->terms = lc.terms;
        is_variable = false;
        index = pb.allocate_lc_index();
    }

    // Stores the combination's value in its slot (nothing to do for a variable).
    void evaluate(protoboard<FieldT>& pb) const {
        // Reads the board values of the term variables at the time of the call, so it must run
        // after they are filled and before the slot is read. Terms on index 0 read the board value
        // of variable 0.
        if (is_variable) return;
        FieldT sum = FieldT::zero();
        for (const auto& term : this->terms) sum += term.coeff * pb.val(pb_variable<FieldT>(term.index));
        pb.lc_val(*this) = sum;
    }

    // An empty combination counts as constant, as does one whose terms all sit on index 0.
    bool is_constant() const {
        if (is_variable) return index == 0;
        for (const auto& term : this->terms)
            if (term.index != 0) return false;
        return true;
    }

    // Sums only the index-0 coefficients and ignores every other term. Unmerged terms are all
    // counted: terms 2, 5 and 3*x give 7.
    FieldT constant_term() const {
        if (is_variable) return index == 0 ? FieldT::one() : FieldT::zero();
        FieldT result = FieldT::zero();
        for (const auto& term : this->terms)
            if (term.index == 0) result += term.coeff;
        return result;
    }
};

template <typename FieldT>
class pb_linear_combination_array : public std::vector<pb_linear_combination<FieldT>> {
    using contents = std::vector<pb_linear_combination<FieldT>>;

public:
    pb_linear_combination_array() = default;
    // Each element wraps the matching variable, so the result reads and writes the same board
    // variables as arr.
    pb_linear_combination_array(const pb_variable_array<FieldT>& arr) {  // NOLINT
        this->reserve(arr.size());
        for (const auto& var : arr) this->emplace_back(pb_linear_combination<FieldT>(var));
    }
    // Explicit so a bare count cannot turn into an array by accident; the elements are
    // default-built and still need assign.
    explicit pb_linear_combination_array(std::size_t count) : contents(count) {}
    pb_linear_combination_array(std::size_t count, const pb_linear_combination<FieldT>& value)
        : contents(count, value) {}
    pb_linear_combination_array(typename contents::const_iterator first, typename contents::const_iterator last)
        : contents(first, last) {}
    pb_linear_combination_array(typename contents::const_reverse_iterator first,
                                typename contents::const_reverse_iterator last)
        : contents(first, last) {}
    pb_linear_combination_array(const contents& lcs) : contents(lcs) {}  // NOLINT
    pb_linear_combination_array(std::initializer_list<pb_linear_combination<FieldT>> lcs) : contents(lcs) {}

    void evaluate(protoboard<FieldT>& pb) const {
        for (const auto& lc : *this) lc.evaluate(pb);
    }

    // Is true for an empty array.
    bool is_constant() const {
        for (const auto& lc : *this)
            if (!lc.is_constant()) return false;
        return true;
    }

    // Writes through lc_val, so it applies to wrapped variables and slot-backed combinations
    // alike; vals must not be longer than the array.
    void fill_with_field_elements(protoboard<FieldT>& pb, const std::vector<FieldT>& vals) const {
        for (std::size_t i = 0; i < vals.size(); ++i) pb.lc_val((*this)[i]) = vals[i];
    }

    void fill_with_bits(protoboard<FieldT>& pb, const std::vector<bool>& bits) const {
        for (std::size_t i = 0; i < bits.size(); ++i)
            pb.lc_val((*this)[i]) = bits[i] ? FieldT::one() : FieldT::zero();
    }

    void fill_with_bits_of_ulong(protoboard<FieldT>& pb, const unsigned long i) const {
        fill_with_bits_of_field_element(pb, FieldT(i, true));
    }

    // Same bit layout as the variable array's version, through detail::field_bit; bits of r beyond
    // the array's length are dropped.
    void fill_with_bits_of_field_element(protoboard<FieldT>& pb, const FieldT& r) const {
        for (std::size_t i = 0; i < this->size(); ++i)
            pb.lc_val((*this)[i]) = detail::field_bit(r, i) ? FieldT::one() : FieldT::zero();
    }

    std::vector<FieldT> get_vals(const protoboard<FieldT>& pb) const {
        std::vector<FieldT> result(this->size());
        for (std::size_t i = 0; i < this->size(); ++i) result[i] = pb.lc_val((*this)[i]);
        return result;
    }

    std::vector<bool> get_bits(const protoboard<FieldT>& pb) const {
        std::vector<bool> result;
        result.reserve(this->size());
        for (std::size_t i = 0; i < this->size(); ++i) {
            const FieldT v = pb.lc_val((*this)[i]);
            // The message names the position in the array, since a slot-backed combination has no
            // variable index.
            TCHECK(v == FieldT::zero() || v == FieldT::one()) << "combination " << i << " is not a bit";
            result.push_back(v == FieldT::one());
        }
        return result;
    }

    FieldT get_field_element_from_bits(const protoboard<FieldT>& pb) const {
        FieldT result = FieldT::zero();
        FieldT power = FieldT::one();
        for (std::size_t i = 0; i < this->size(); ++i) {
            // No bit check here either; a value other than one adds nothing, and power doubles on
            // each step.
            if (pb.lc_val((*this)[i]) == FieldT::one()) result += power;
            power += power;
        }
        return result;
    }
};

// Sum of the combinations.
template <typename FieldT>
linear_combination<FieldT> pb_sum(const pb_linear_combination_array<FieldT>& v) {
    // Gathers every term, then the vector constructor sorts and merges them: [x + 1, x] becomes 1
    // + 2*x.
    std::vector<linear_term<FieldT>> all_terms;
    for (const auto& lc : v)
        for (const auto& term : lc.terms) all_terms.emplace_back(term);
    return linear_combination<FieldT>(all_terms);
}

// Sum of combination i * 2^i.
template <typename FieldT>
linear_combination<FieldT> pb_packing_sum(const pb_linear_combination_array<FieldT>& v) {
    // twoi doubles after each combination, so bit combinations b0, b1, b2 fold into b0 + 2*b1 +
    // 4*b2.
    FieldT twoi = FieldT::one();
    std::vector<linear_term<FieldT>> all_terms;
    for (const auto& lc : v) {
        for (const auto& term : lc.terms) all_terms.emplace_back(term * twoi);
        twoi += twoi;
    }
    return linear_combination<FieldT>(all_terms);
}

// Sum of combination i * coeffs[i].
template <typename FieldT>
linear_combination<FieldT> pb_coeff_sum(const pb_linear_combination_array<FieldT>& v,
                                        const std::vector<FieldT>& coeffs) {
    // One coefficient per combination; each combination's terms are all scaled by coeffs[i] before
    // the merge.
    TCHECK_EQ(v.size(), coeffs.size()) << "one coefficient per combination";
    std::vector<linear_term<FieldT>> all_terms;
    for (std::size_t i = 0; i < v.size(); ++i)
        for (const auto& term : v[i].terms) all_terms.emplace_back(term * coeffs[i]);
    return linear_combination<FieldT>(all_terms);
}

}  // namespace libsnark

#include "snark/constraints/protoboard.hpp"
