#pragma once
// Random satisfiable constraint systems for the engine tests and benchmarks:
// a few free variables, then constraints (lc_a) * (lc_b) = out whose output
// variable takes the product, so the assignment always satisfies the system.
// Some variables are fixed to 0 and 1 so the 0/1 pre-passes are exercised.

#include <cstdint>
#include <random>
#include <vector>

#include "libsnark/gadgetlib1/pb_variable.hpp"
#include "snark/constraints/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace engine_test {

struct RandomCircuitShape {
    uint32_t inputs = 1;
    uint32_t free_variables = 8;
    uint32_t constraints = 16;
    uint32_t terms = 3;  // terms per linear combination
    uint64_t seed = 1;
};

inline void build_random_circuit(libsnark::protoboard<ethsnarks::FieldT>& pb, const RandomCircuitShape& shape)
{
    using FieldT = ethsnarks::FieldT;
    std::mt19937_64 rng(shape.seed);
    std::vector<libsnark::pb_variable<FieldT>> vars;
    auto fresh = [&](const FieldT& value) {
        libsnark::pb_variable<FieldT> v;
        v.allocate(pb);
        pb.val(v) = value;
        vars.push_back(v);
        return v;
    };
    auto small_random = [&]() {
        switch (rng() % 4) {
        case 0:
            return FieldT::zero();
        case 1:
            return FieldT::one();
        default:
            return FieldT::random_element();
        }
    };
    for (uint32_t i = 0; i < shape.inputs; ++i) {
        fresh(FieldT::random_element());
    }
    for (uint32_t i = 0; i < shape.free_variables; ++i) {
        fresh(small_random());
    }
    auto random_lc = [&]() {
        libsnark::linear_combination<FieldT> lc;
        if (rng() % 2 == 0) {
            lc.add_term(libsnark::variable<FieldT>(0), FieldT(static_cast<long>(rng() % 5 + 1)));
        }
        for (uint32_t t = 0; t < shape.terms; ++t) {
            const auto& v = vars[rng() % vars.size()];
            const FieldT coeff = (rng() % 3 == 0) ? FieldT::random_element() : FieldT(static_cast<long>(rng() % 3 + 1));
            lc.add_term(v, coeff);
        }
        return lc;
    };
    for (uint32_t i = 0; i < shape.constraints; ++i) {
        const auto a = random_lc();
        const auto b = (rng() % 8 == 0) ? libsnark::linear_combination<FieldT>(1) : random_lc();
        const FieldT value = a.evaluate(pb.full_variable_assignment()) * b.evaluate(pb.full_variable_assignment());
        const auto out = fresh(value);
        pb.add_r1cs_constraint(libsnark::r1cs_constraint<FieldT>(a, b, out));
    }
    pb.set_input_sizes(shape.inputs);
}

}  // namespace engine_test
