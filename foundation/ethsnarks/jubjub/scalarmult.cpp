/*
 * Builds the double-and-add circuit: conditional i picks 2^i * P or the identity by bit i, and
 * each adder adds one conditional into the running sum. Each gadget reads the result variables of
 * the one before, so witnesses are filled in that same bit order.
 */
#include "ethsnarks/jubjub/scalarmult.hpp"

#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {
namespace jubjub {

ScalarMult::ScalarMult(ProtoboardT& pb, const Params& params, const VariableT& X,
                       const VariableT& Y, const VariableArrayT& in_scalar,
                       const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix) {
    // With a single bit no adder would exist, and result_x would read the back of an empty vector.
    TCHECK_GT(in_scalar.size(), 1u) << "scalar multiplication needs at least two scalar bits";
    const size_t n = in_scalar.size();
    m_doublers.reserve(n - 1);
    m_conditionals.reserve(n);
    m_adders.reserve(n - 1);

    m_conditionals.emplace_back(pb, params, X, Y, in_scalar[0],
                                FMT(annotation_prefix, ".conditionals[0]"));
    // For three bits, the doublers hold 2P and 4P, and the conditionals hold b0?P, b1?2P and
    // b2?4P. The first adder sums c0 and c1, and the second adds c2 to that.
    for (size_t i = 1; i < n; ++i) {
        if (i == 1)
            m_doublers.emplace_back(pb, params, X, Y, FMT(annotation_prefix, ".doublers[1]"));
        else
            m_doublers.emplace_back(pb, params, m_doublers.back().result_x(),
                                    m_doublers.back().result_y(),
                                    FMT(annotation_prefix, ".doublers[%zu]", i));
        m_conditionals.emplace_back(pb, params, m_doublers.back().result_x(),
                                    m_doublers.back().result_y(), in_scalar[i],
                                    FMT(annotation_prefix, ".conditionals[%zu]", i));
        // x and y may refer into m_adders while the next adder is emplaced; the reserve above
        // keeps that storage from moving.
        const VariableT& x = i == 1 ? m_conditionals[0].result_x() : m_adders.back().result_x();
        const VariableT& y = i == 1 ? m_conditionals[0].result_y() : m_adders.back().result_y();
        m_adders.emplace_back(pb, params, x, y, m_conditionals.back().result_x(),
                              m_conditionals.back().result_y(),
                              FMT(annotation_prefix, ".adders[%zu]", i));
    }
}

void ScalarMult::generate_r1cs_constraints() {
    for (auto& doubler : m_doublers) doubler.generate_r1cs_constraints();
    for (auto& conditional : m_conditionals) conditional.generate_r1cs_constraints();
    for (auto& adder : m_adders) adder.generate_r1cs_constraints();
}

void ScalarMult::generate_r1cs_witness() {
    // Doublers, conditionals and adders interleave by bit: each needs the one before.
    m_conditionals[0].generate_r1cs_witness();
    // Doublers and adders have one entry fewer than conditionals, hence index i - 1.
    for (size_t i = 1; i < m_conditionals.size(); ++i) {
        m_doublers[i - 1].generate_r1cs_witness();
        m_conditionals[i].generate_r1cs_witness();
        m_adders[i - 1].generate_r1cs_witness();
    }
}

}  // namespace jubjub
}  // namespace ethsnarks
