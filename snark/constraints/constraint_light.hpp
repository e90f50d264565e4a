#pragma once
// Light constraints: every term is a 32-bit variable index and a 32-bit
// position in the process-wide coefficient table. Constraints are reached
// through IConstraint; an instance reads a shared master constraint through
// a translator that renames the master's variables.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "snark/constraints/constant_storage.hpp"

namespace libsnark {

struct linear_term_light {
    std::uint32_t index;       // variable index; 0 is the constant one
    std::uint32_t coeff_index; // position in ConstantStorage
};

// Renames master variable indices to those of one user of the master.
class ITranslator {
public:
    virtual std::uint32_t translate(std::uint32_t master_index) const = 0;
    virtual void swapAB() = 0;

protected:
    ~ITranslator() = default;  // implementations are destroyed as themselves
};

template <typename FieldT>
class linear_combination_light {
public:
    std::vector<linear_term_light> terms;  // never sorted, merged or dropped

    FieldT evaluate(const std::vector<FieldT>& full_assignment) const {
        const ConstantStorage<FieldT>& table = ConstantStorage<FieldT>::getInstance();
        FieldT sum = FieldT::zero();
        for (const linear_term_light& term : terms) {
            if (term.index == 0)
                sum += table[term.coeff_index];
            else
                sum += full_assignment[term.index] * table[term.coeff_index];
        }
        return sum;
    }

    FieldT evaluate(const std::vector<FieldT>& full_assignment, const ITranslator* translator) const {
        const ConstantStorage<FieldT>& table = ConstantStorage<FieldT>::getInstance();
        FieldT sum = FieldT::zero();
        for (const linear_term_light& term : terms) {
            if (term.index == 0)
                sum += table[term.coeff_index];
            else
                sum += full_assignment[translator->translate(term.index)] * table[term.coeff_index];
        }
        return sum;
    }
};

template <typename FieldT>
class IConstraint {
public:
    virtual ~IConstraint() = default;
    virtual linear_combination_light<FieldT> getA() const = 0;
    virtual linear_combination_light<FieldT> getB() const = 0;
    virtual linear_combination_light<FieldT> getC() const = 0;
    virtual FieldT evaluateA(const std::vector<FieldT>& full_assignment) const = 0;
    virtual FieldT evaluateB(const std::vector<FieldT>& full_assignment) const = 0;
    virtual FieldT evaluateC(const std::vector<FieldT>& full_assignment) const = 0;
    virtual void swapAB() = 0;
};

// A constraint that owns its three light combinations.
template <typename FieldT>
class r1cs_constraint_light final : public IConstraint<FieldT> {
public:
    linear_combination_light<FieldT> a, b, c;

    r1cs_constraint_light(std::vector<linear_term_light> a_terms, std::vector<linear_term_light> b_terms,
                          std::vector<linear_term_light> c_terms) {
        a.terms = std::move(a_terms);
        b.terms = std::move(b_terms);
        c.terms = std::move(c_terms);
    }

    linear_combination_light<FieldT> getA() const override { return a; }
    linear_combination_light<FieldT> getB() const override { return b; }
    linear_combination_light<FieldT> getC() const override { return c; }
    FieldT evaluateA(const std::vector<FieldT>& w) const override { return a.evaluate(w); }
    FieldT evaluateB(const std::vector<FieldT>& w) const override { return b.evaluate(w); }
    FieldT evaluateC(const std::vector<FieldT>& w) const override { return c.evaluate(w); }
    void swapAB() override { std::swap(a, b); }
};

// A constraint that owns nothing: the master's terms with every variable
// index passed through the translator; coefficient positions are the master's.
template <typename FieldT>
class r1cs_constraint_light_instance final : public IConstraint<FieldT> {
public:
    const r1cs_constraint_light<FieldT>* master;
    ITranslator* translator;

    r1cs_constraint_light_instance(const r1cs_constraint_light<FieldT>* master, ITranslator* translator)
        : master(master), translator(translator) {}

    linear_combination_light<FieldT> getA() const override { return translated(master->a); }
    linear_combination_light<FieldT> getB() const override { return translated(master->b); }
    linear_combination_light<FieldT> getC() const override { return translated(master->c); }
    FieldT evaluateA(const std::vector<FieldT>& w) const override { return master->a.evaluate(w, translator); }
    FieldT evaluateB(const std::vector<FieldT>& w) const override { return master->b.evaluate(w, translator); }
    FieldT evaluateC(const std::vector<FieldT>& w) const override { return master->c.evaluate(w, translator); }
    void swapAB() override { translator->swapAB(); }

private:
    linear_combination_light<FieldT> translated(const linear_combination_light<FieldT>& lc) const {
        linear_combination_light<FieldT> result(lc);
        for (linear_term_light& term : result.terms) term.index = translator->translate(term.index);
        return result;
    }
};

template <typename T, typename... Args>
std::unique_ptr<T> make_unique(Args&&... args) {
    return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace libsnark
