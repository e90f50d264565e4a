// The QAP maps: divisibility of the witness map's result and agreement of
// the instance map with the witness map's polynomials.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "field_fixture.hpp"
#include "random_circuit.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain.hpp"
#include "snark/fft/get_domain.hpp"
#include "snark/fft/recursive_domain.hpp"
#include "snark/prover/qap_instance_map.hpp"
#include "snark/prover/qap_witness_map.hpp"

namespace engine_test {
namespace {

FieldT evaluate_poly(const std::vector<FieldT>& coeffs, size_t count, const FieldT& x)
{
    FieldT result = FieldT::zero();
    for (size_t i = count; i-- > 0;) {
        result = result * x + coeffs[i];
    }
    return result;
}

struct Rows {
    std::vector<FieldT> A, B, C;  // m + 1 each, row values
};

// The rows of the QAP straight from the definition.
Rows rows_of(const libsnark::protoboard<FieldT>& pb, size_t m)
{
    const auto& cs = pb.get_constraint_system();
    const auto& w = pb.full_variable_assignment();
    Rows rows{std::vector<FieldT>(m + 1, FieldT::zero()), std::vector<FieldT>(m + 1, FieldT::zero()),
              std::vector<FieldT>(m + 1, FieldT::zero())};
    const size_t c = cs.num_constraints();
    for (size_t i = 0; i < c; ++i) {
        rows.A[i] = cs.constraints[i]->evaluateA(w);
        rows.B[i] = cs.constraints[i]->evaluateB(w);
        rows.C[i] = cs.constraints[i]->evaluateC(w);
    }
    for (size_t i = 0; i <= cs.num_inputs(); ++i) {
        rows.A[c + i] = w[i];
    }
    return rows;
}

class QapMaps : public FieldTest, public ::testing::WithParamInterface<RandomCircuitShape> {};

INSTANTIATE_TEST_SUITE_P(Shapes, QapMaps,
                         ::testing::Values(RandomCircuitShape{1, 2, 5, 2, 11},   // one zero row
                                           RandomCircuitShape{1, 2, 6, 2, 12},   // no zero rows (c + n + 1 = m)
                                           RandomCircuitShape{3, 4, 40, 3, 13},  // several inputs
                                           RandomCircuitShape{0, 6, 100, 4, 14}));

TEST_P(QapMaps, WitnessMapDividesByZ)
{
    libsnark::protoboard<FieldT> pb;
    build_random_circuit(pb, GetParam());
    ASSERT_TRUE(pb.is_satisfied());
    const auto& cs = pb.get_constraint_system();
    auto domain = std::make_shared<libfqfft::recursive_domain<FieldT>>(
        ethsnarks::qap_domain_size(cs.num_constraints(), cs.num_inputs()), libsnark::Config());
    const size_t m = domain->m;

    std::vector<FieldT> aA(m + 1, FieldT::one()), aB(m + 1, FieldT::one()), aH(m + 1, FieldT::one());
    libsnark::r1cs_to_qap_witness_map<FieldT>(domain, cs, pb.full_variable_assignment(), aA, aB, aH);
    EXPECT_TRUE(aH[m - 1].is_zero());
    EXPECT_TRUE(aH[m].is_zero());

    // A(x) B(x) - C(x) = H(x) Z(x) at a random point.
    Rows rows = rows_of(pb, m);
    domain->iFFT(rows.A);
    domain->iFFT(rows.B);
    domain->iFFT(rows.C);
    const FieldT x = FieldT::random_element();
    const FieldT lhs = evaluate_poly(rows.A, m, x) * evaluate_poly(rows.B, m, x) - evaluate_poly(rows.C, m, x);
    const FieldT rhs = evaluate_poly(aH, m, x) * domain->compute_vanishing_polynomial(x);
    EXPECT_EQ(lhs, rhs);

    // A second run on the used buffers gives the same result as fresh buffers.
    std::vector<FieldT> again_A = aA, again_B = aB, again_H = aH;
    libsnark::r1cs_to_qap_witness_map<FieldT>(domain, cs, pb.full_variable_assignment(), again_A, again_B, again_H);
    EXPECT_EQ(again_H, aH);
    // The plain radix-2 domain takes the generic steps and gives the same H.
    auto plain = std::make_shared<libfqfft::basic_radix2_domain<FieldT>>(m);
    std::vector<FieldT> plain_A(m + 1), plain_B(m + 1), plain_H(m + 1);
    libsnark::r1cs_to_qap_witness_map<FieldT>(plain, cs, pb.full_variable_assignment(), plain_A, plain_B, plain_H);
    EXPECT_EQ(plain_H, aH);

    // The instance map's polynomials agree with the rows at a random t.
    const FieldT t = FieldT::random_element();
    const auto qap = libsnark::r1cs_to_qap_instance_map_with_evaluation(cs, t);
    EXPECT_EQ(qap.degree(), m);
    ASSERT_EQ(qap.Ht.size(), m + 1);
    EXPECT_EQ(qap.Ht[0], FieldT::one());
    EXPECT_EQ(qap.Ht[m], t ^ static_cast<unsigned long>(m));
    EXPECT_EQ(qap.Zt, domain->compute_vanishing_polynomial(t));
    const auto& w = pb.full_variable_assignment();
    FieldT At = FieldT::zero(), Bt = FieldT::zero(), Ct = FieldT::zero();
    for (size_t i = 0; i < w.size(); ++i) {
        At = At + qap.At[i] * w[i];
        Bt = Bt + qap.Bt[i] * w[i];
        Ct = Ct + qap.Ct[i] * w[i];
    }
    EXPECT_EQ(At, evaluate_poly(rows.A, m, t));
    EXPECT_EQ(Bt, evaluate_poly(rows.B, m, t));
    EXPECT_EQ(Ct, evaluate_poly(rows.C, m, t));
}

TEST_F(FieldTest, UnsatisfiedSystemStillMaps)
{
    libsnark::protoboard<FieldT> pb;
    build_random_circuit(pb, RandomCircuitShape{1, 3, 20, 3, 21});
    pb.val(libsnark::variable<FieldT>(pb.num_variables())) += FieldT::one();  // break the last product
    ASSERT_FALSE(pb.is_satisfied());
    const auto& cs = pb.get_constraint_system();
    auto domain = std::make_shared<libfqfft::recursive_domain<FieldT>>(
        ethsnarks::qap_domain_size(cs.num_constraints(), cs.num_inputs()), libsnark::Config());
    const size_t m = domain->m;
    std::vector<FieldT> aA(m + 1), aB(m + 1), aH(m + 1);
    libsnark::r1cs_to_qap_witness_map<FieldT>(domain, cs, pb.full_variable_assignment(), aA, aB, aH);
    EXPECT_FALSE(aH[m - 1].is_zero());
    EXPECT_TRUE(aH[m].is_zero());
}

}  // namespace
}  // namespace engine_test
