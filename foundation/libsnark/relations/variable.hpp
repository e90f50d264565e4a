/*
 * Builds the algebra gadgets use to write constraints. A variable is only an index, and a
 * coefficient times a variable gives a linear_term. Sums and differences give a linear_combination
 * whose terms are kept sorted by index with equal indices merged. The + operator merges two sorted
 * term lists, so it relies on its inputs being sorted. add_term appends without sorting, and the
 * vector constructor sorts and merges any list. The free operators let an integer or field
 * coefficient stand on the left of a variable, term or combination, and evaluate gives a
 * combination's value under a full assignment.
 */
#pragma once
// Variables, linear terms and linear combinations of a rank-1 constraint
// system. Variable index 0 is the constant one; every other index names a
// board variable. Indices are 32-bit throughout the system.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace libsnark {

using var_index_t = std::uint32_t;
using integer_coeff_t = long;

// Declared ahead because variable's operators return these types; those operators are defined near
// the end of the file, after both classes are complete.
template <typename FieldT>
class linear_term;
template <typename FieldT>
class linear_combination;

template <typename FieldT>
class variable {
public:
    var_index_t index;

    // Implicit from an index; the default, 0, is the constant one.
    constexpr variable(const var_index_t index = 0) : index(index) {}  // NOLINT: implicit, as gadgets expect

    // Integer coefficients are converted through FieldT(long) before the term is built.
    linear_term<FieldT> operator*(const integer_coeff_t int_coeff) const;
    linear_term<FieldT> operator*(const FieldT& field_coeff) const;

    // The variable becomes a one-term combination and then follows the merge rule. Plain variables
    // on the right convert implicitly, so x + y works.
    linear_combination<FieldT> operator+(const linear_combination<FieldT>& other) const;
    linear_combination<FieldT> operator-(const linear_combination<FieldT>& other) const;

    linear_term<FieldT> operator-() const;

    // Compares indices only.
    bool operator==(const variable<FieldT>& other) const { return index == other.index; }
};

// Free forms so a coefficient can stand on the left, as in 3 * x or 1 - x.
template <typename FieldT>
linear_term<FieldT> operator*(const integer_coeff_t int_coeff, const variable<FieldT>& var);
template <typename FieldT>
linear_term<FieldT> operator*(const FieldT& field_coeff, const variable<FieldT>& var);
template <typename FieldT>
linear_combination<FieldT> operator+(const integer_coeff_t int_coeff, const variable<FieldT>& var);
template <typename FieldT>
linear_combination<FieldT> operator+(const FieldT& field_coeff, const variable<FieldT>& var);
template <typename FieldT>
linear_combination<FieldT> operator-(const integer_coeff_t int_coeff, const variable<FieldT>& var);
template <typename FieldT>
linear_combination<FieldT> operator-(const FieldT& field_coeff, const variable<FieldT>& var);

template <typename FieldT>
class linear_term {
public:
    // A default term sits on index 0, and its coefficient is whatever FieldT's default constructor
    // gives.
    var_index_t index = 0;
    FieldT coeff;

    linear_term() = default;
    // A bare variable becomes a term with coefficient one.
    linear_term(const variable<FieldT>& var) : index(var.index), coeff(FieldT::one()) {}  // NOLINT
    linear_term(const variable<FieldT>& var, const integer_coeff_t int_coeff)
        : index(var.index), coeff(FieldT(int_coeff)) {}
    linear_term(const variable<FieldT>& var, const FieldT& field_coeff)
        : index(var.index), coeff(field_coeff) {}

    linear_term<FieldT> operator*(const integer_coeff_t int_coeff) const { return (*this) * FieldT(int_coeff); }
    linear_term<FieldT> operator*(const FieldT& field_coeff) const {
        linear_term<FieldT> result(*this);
        result.coeff *= field_coeff;
        return result;
    }

    linear_combination<FieldT> operator+(const linear_combination<FieldT>& other) const {
        return linear_combination<FieldT>(*this) + other;
    }
    linear_combination<FieldT> operator-(const linear_combination<FieldT>& other) const {
        return (*this) + (-other);
    }

    // Negation keeps the index and negates the coefficient.
    linear_term<FieldT> operator-() const { return linear_term<FieldT>(variable<FieldT>(index), -coeff); }

    // Compares coefficients as field values, so 2 and the field's two built another way are equal.
    bool operator==(const linear_term<FieldT>& other) const {
        return index == other.index && coeff == other.coeff;
    }
};

template <typename FieldT>
linear_term<FieldT> operator*(const integer_coeff_t int_coeff, const linear_term<FieldT>& lt) {
    return lt * FieldT(int_coeff);
}
template <typename FieldT>
linear_term<FieldT> operator*(const FieldT& field_coeff, const linear_term<FieldT>& lt) {
    return lt * field_coeff;
}
template <typename FieldT>
linear_combination<FieldT> operator+(const integer_coeff_t int_coeff, const linear_term<FieldT>& lt) {
    // The integer becomes a coefficient on index 0, so 3 + 2*x gives the terms (0, 3), (x, 2).
    return linear_combination<FieldT>(int_coeff) + lt;
}
template <typename FieldT>
linear_combination<FieldT> operator+(const FieldT& field_coeff, const linear_term<FieldT>& lt) {
    return linear_combination<FieldT>(field_coeff) + lt;
}
template <typename FieldT>
linear_combination<FieldT> operator-(const integer_coeff_t int_coeff, const linear_term<FieldT>& lt) {
    return linear_combination<FieldT>(int_coeff) - lt;
}
template <typename FieldT>
linear_combination<FieldT> operator-(const FieldT& field_coeff, const linear_term<FieldT>& lt) {
    return linear_combination<FieldT>(field_coeff) - lt;
}

// A sum of terms. Combinations built with + and - keep their terms sorted by
// variable index and merge terms on the same variable (libsnark's rule);
// add_term appends as given.
template <typename FieldT>
class linear_combination {
public:
    // Kept sorted by index only when built through +, -, scaling or the vector constructor;
    // add_term can break the order, and + assumes it.
    std::vector<linear_term<FieldT>> terms;

    linear_combination() = default;
    // A constant is one term on index 0. Even 0 yields a term, so linear_combination(0) is not
    // equal to an empty combination.
    linear_combination(const integer_coeff_t int_coeff) {  // NOLINT
        add_term(linear_term<FieldT>(variable<FieldT>(0), int_coeff));
    }
    linear_combination(const FieldT& field_coeff) {  // NOLINT
        add_term(linear_term<FieldT>(variable<FieldT>(0), field_coeff));
    }
    linear_combination(const variable<FieldT>& var) { add_term(var); }  // NOLINT
    linear_combination(const linear_term<FieldT>& lt) { add_term(lt); }  // NOLINT
    // Sorts the terms by variable index and merges terms on one variable.
    linear_combination(const std::vector<linear_term<FieldT>>& all_terms);  // NOLINT

    typename std::vector<linear_term<FieldT>>::const_iterator begin() const { return terms.begin(); }
    typename std::vector<linear_term<FieldT>>::const_iterator end() const { return terms.end(); }

    // Appends without sorting or merging; build through the vector constructor or + when the order
    // matters.
    void add_term(const variable<FieldT>& var) { terms.emplace_back(linear_term<FieldT>(var)); }
    void add_term(const variable<FieldT>& var, const integer_coeff_t int_coeff) {
        terms.emplace_back(linear_term<FieldT>(var, int_coeff));
    }
    void add_term(const variable<FieldT>& var, const FieldT& field_coeff) {
        terms.emplace_back(linear_term<FieldT>(var, field_coeff));
    }
    void add_term(const linear_term<FieldT>& lt) { terms.emplace_back(lt); }

    // Value under a full assignment (entry i = variable i); the constant one
    // is implied for index 0, entry 0 is not read.
    FieldT evaluate(const std::vector<FieldT>& full_assignment) const {
        // full_assignment must have an entry for every index used, and terms on index 0 add their
        // coefficient directly. With terms (0, 2) and (3, 5) and entry 3 equal to 4, the value is
        // 2 + 20 = 22.
        FieldT acc = FieldT::zero();
        for (const auto& lt : terms)
            acc += (lt.index == 0 ? lt.coeff : full_assignment[lt.index] * lt.coeff);
        return acc;
    }

    linear_combination<FieldT> operator*(const integer_coeff_t int_coeff) const { return (*this) * FieldT(int_coeff); }
    // Scales each coefficient in place on a copy; terms scaled to zero stay in the list.
    linear_combination<FieldT> operator*(const FieldT& field_coeff) const {
        linear_combination<FieldT> result(*this);
        for (auto& lt : result.terms) lt.coeff *= field_coeff;
        return result;
    }
    linear_combination<FieldT> operator+(const linear_combination<FieldT>& other) const;
    linear_combination<FieldT> operator-(const linear_combination<FieldT>& other) const {
        return (*this) + (-other);
    }
    // Negation is scaling by minus one, so term order and any zero terms are kept.
    linear_combination<FieldT> operator-() const { return (*this) * (-FieldT::one()); }

    // Compares term lists in order, so equal values held in different orders or unmerged forms
    // compare unequal.
    bool operator==(const linear_combination<FieldT>& other) const { return terms == other.terms; }

    // Indices 0 through num_variables pass, since 0 is the constant one: with 3 variables, index 3
    // passes and 4 fails.
    bool is_valid(const std::size_t num_variables) const {
        for (const auto& lt : terms)
            if (lt.index > num_variables) return false;
        return true;
    }
};

template <typename FieldT>
linear_combination<FieldT>::linear_combination(const std::vector<linear_term<FieldT>>& all_terms) {
    // Returning on empty input also keeps begin() + 1 below from running past the end.
    if (all_terms.empty()) return;
    terms = all_terms;
    // A stable sort keeps terms on the same index in their given order, so their coefficients are
    // added in that order.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const linear_term<FieldT>& a, const linear_term<FieldT>& b) { return a.index < b.index; });
    // result_it marks the last kept term. A term on the same index adds into it, and any other
    // term is copied into the next place. Input (2, a), (0, b), (2, c) sorts to (0, b), (2, a),
    // (2, c) and ends as (0, b), (2, a + c). Sums that come to zero stay as terms.
    auto result_it = terms.begin();
    for (auto it = terms.begin() + 1; it != terms.end(); ++it) {
        if (it->index == result_it->index)
            result_it->coeff += it->coeff;
        else
            *(++result_it) = *it;
    }
    terms.resize(std::size_t(result_it - terms.begin()) + 1);
}

// Merge of two index-sorted term lists; terms on the same variable add up.
template <typename FieldT>
linear_combination<FieldT> linear_combination<FieldT>::operator+(const linear_combination<FieldT>& other) const {
    // Both inputs must be sorted; the result is then sorted, with one term per shared index. Input
    // [(0, 1), (2, 3)] plus [(2, 4), (5, 1)] gives [(0, 1), (2, 7), (5, 1)]. x - x keeps a term on
    // x with coefficient zero.
    linear_combination<FieldT> result;
    result.terms.reserve(terms.size() + other.terms.size());
    auto it1 = terms.begin();
    auto it2 = other.terms.begin();
    while (it1 != terms.end() && it2 != other.terms.end()) {
        if (it1->index < it2->index) {
            result.terms.emplace_back(*it1++);
        } else if (it1->index > it2->index) {
            result.terms.emplace_back(*it2++);
        } else {
            result.terms.emplace_back(variable<FieldT>(it1->index), it1->coeff + it2->coeff);
            ++it1;
            ++it2;
        }
    }
    // At most one side has terms left, and they are already in order.
    result.terms.insert(result.terms.end(), it1, terms.end());
    result.terms.insert(result.terms.end(), it2, other.terms.end());
    return result;
}

template <typename FieldT>
linear_combination<FieldT> operator*(const integer_coeff_t int_coeff, const linear_combination<FieldT>& lc) {
    return lc * int_coeff;
}
template <typename FieldT>
linear_combination<FieldT> operator*(const FieldT& field_coeff, const linear_combination<FieldT>& lc) {
    return lc * field_coeff;
}
template <typename FieldT>
linear_combination<FieldT> operator+(const integer_coeff_t int_coeff, const linear_combination<FieldT>& lc) {
    return linear_combination<FieldT>(int_coeff) + lc;
}
template <typename FieldT>
linear_combination<FieldT> operator+(const FieldT& field_coeff, const linear_combination<FieldT>& lc) {
    return linear_combination<FieldT>(field_coeff) + lc;
}
template <typename FieldT>
linear_combination<FieldT> operator-(const integer_coeff_t int_coeff, const linear_combination<FieldT>& lc) {
    return linear_combination<FieldT>(int_coeff) - lc;
}
template <typename FieldT>
linear_combination<FieldT> operator-(const FieldT& field_coeff, const linear_combination<FieldT>& lc) {
    return linear_combination<FieldT>(field_coeff) - lc;
}

// ---- variable operators (defined once linear_term and linear_combination are complete)

template <typename FieldT>
linear_term<FieldT> variable<FieldT>::operator*(const integer_coeff_t int_coeff) const {
    return linear_term<FieldT>(*this, int_coeff);
}
template <typename FieldT>
linear_term<FieldT> variable<FieldT>::operator*(const FieldT& field_coeff) const {
    return linear_term<FieldT>(*this, field_coeff);
}
template <typename FieldT>
linear_combination<FieldT> variable<FieldT>::operator+(const linear_combination<FieldT>& other) const {
    return linear_combination<FieldT>(*this) + other;
}
template <typename FieldT>
linear_combination<FieldT> variable<FieldT>::operator-(const linear_combination<FieldT>& other) const {
    return (*this) + (-other);
}
template <typename FieldT>
linear_term<FieldT> variable<FieldT>::operator-() const {
    // -x is a term with coefficient minus one, not a combination.
    return linear_term<FieldT>(*this, -FieldT::one());
}

template <typename FieldT>
linear_term<FieldT> operator*(const integer_coeff_t int_coeff, const variable<FieldT>& var) {
    return var * int_coeff;
}
template <typename FieldT>
linear_term<FieldT> operator*(const FieldT& field_coeff, const variable<FieldT>& var) {
    return var * field_coeff;
}
template <typename FieldT>
linear_combination<FieldT> operator+(const integer_coeff_t int_coeff, const variable<FieldT>& var) {
    // Like the term forms: the constant goes on index 0 and is then merged with the variable.
    return linear_combination<FieldT>(int_coeff) + var;
}
template <typename FieldT>
linear_combination<FieldT> operator+(const FieldT& field_coeff, const variable<FieldT>& var) {
    return linear_combination<FieldT>(field_coeff) + var;
}
template <typename FieldT>
linear_combination<FieldT> operator-(const integer_coeff_t int_coeff, const variable<FieldT>& var) {
    return linear_combination<FieldT>(int_coeff) - var;
}
template <typename FieldT>
linear_combination<FieldT> operator-(const FieldT& field_coeff, const variable<FieldT>& var) {
    return linear_combination<FieldT>(field_coeff) - var;
}

}  // namespace libsnark
