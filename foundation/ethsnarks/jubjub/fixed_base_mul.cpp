/*
 * Multiplies a constant point by a scalar given as bits, two bits per window. For window i it
 * precomputes 0, 1, 2 and 3 times 4^i * base and loads their coordinates into two-bit lookups over
 * that window's bits. A chain of point adders then sums the looked-up points. Both passes run the
 * lookups before the adders, so each adder reads results that are already set.
 */
#include "ethsnarks/jubjub/fixed_base_mul.hpp"

#include "ethsnarks/jubjub/point.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {
namespace jubjub {

fixed_base_mul::fixed_base_mul(ProtoboardT& pb, const Params& params, const FieldT& base_x,
                               const FieldT& base_y, const VariableArrayT& in_scalar,
                               const std::string& annotation_prefix)
    : GadgetT(pb, annotation_prefix) {
    TCHECK(!in_scalar.empty() && in_scalar.size() % 2 == 0)
        << "fixed-base multiplication needs an even number of scalar bits, got "
        << in_scalar.size();
    const size_t windows = in_scalar.size() / 2;
    m_windows_x.reserve(windows);
    m_windows_y.reserve(windows);
    m_adders.reserve(windows - 1);

    // start holds 4^i * base for window i, and two doublings at the end of each pass quadruple it.
    EdwardsPoint start(base_x, base_y);
    for (size_t i = 0; i < windows; ++i) {
        const EdwardsPoint p1 = start;
        const EdwardsPoint p2 = p1.dbl(params);
        const EdwardsPoint p3 = p2.add(p1, params);
        const VariableArrayT bits{in_scalar[2 * i], in_scalar[2 * i + 1]};
        // Entry 0 of each table is the identity (0, 1), so bits 00 add nothing. With scalar bits
        // (1, 0, 0, 1), window 0 picks base and window 1 picks 2*(4*base), so the sum is 9*base,
        // matching 1 + 8.
        m_windows_x.emplace_back(pb, std::vector<FieldT>{FieldT::zero(), p1.x, p2.x, p3.x}, bits,
                                 FMT(annotation_prefix, ".windows_x[%zu]", i));
        m_windows_y.emplace_back(pb, std::vector<FieldT>{FieldT::one(), p1.y, p2.y, p3.y}, bits,
                                 FMT(annotation_prefix, ".windows_y[%zu]", i));
        start = p2.dbl(params);
    }
    for (size_t i = 1; i < windows; ++i) {
        // The reference into m_adders stays valid while the next adder is placed, because the
        // vector was reserved for windows - 1 adders.
        const VariableT& x = i == 1 ? m_windows_x[0].result() : m_adders.back().result_x();
        const VariableT& y = i == 1 ? m_windows_y[0].result() : m_adders.back().result_y();
        m_adders.emplace_back(pb, params, x, y, m_windows_x[i].result(), m_windows_y[i].result(),
                              FMT(annotation_prefix, ".adders[%zu]", i));
    }
}

const VariableT& fixed_base_mul::result_x() const {
    // With a single window there is no adder, and that window's lookup is the result.
    return m_adders.empty() ? m_windows_x.back().result() : m_adders.back().result_x();
}

const VariableT& fixed_base_mul::result_y() const {
    return m_adders.empty() ? m_windows_y.back().result() : m_adders.back().result_y();
}

void fixed_base_mul::generate_r1cs_constraints() {
    for (auto& window : m_windows_x) window.generate_r1cs_constraints();
    for (auto& window : m_windows_y) window.generate_r1cs_constraints();
    for (auto& adder : m_adders) adder.generate_r1cs_constraints();
}

void fixed_base_mul::generate_r1cs_witness() {
    for (auto& window : m_windows_x) window.generate_r1cs_witness();
    for (auto& window : m_windows_y) window.generate_r1cs_witness();
    for (auto& adder : m_adders) adder.generate_r1cs_witness();
}

}  // namespace jubjub
}  // namespace ethsnarks
