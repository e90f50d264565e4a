#pragma once
// Polynomials over an arbitrary list of distinct points: evaluation, Newton
// interpolation (divided differences) and the change from the Newton basis
// prod_{j<k} (x - x_j) back to monomials. All quadratic in the point count,
// which suits the point sets that have no fast transform.

#include <cstddef>
#include <vector>

#include "libfqfft/tools/batch_inverse.hpp"

namespace libfqfft {

// Values at every point of the polynomial with coefficients a[0 .. points.size()).
template<typename FieldT>
std::vector<FieldT> _evaluate_at_points(const std::vector<FieldT>& a, const std::vector<FieldT>& points)
{
    const size_t m = points.size();
    std::vector<FieldT> values(m, FieldT::zero());
    for (size_t k = 0; k < m; ++k) {
        FieldT acc = FieldT::zero();
        for (size_t i = m; i-- > 0;) {
            acc = acc * points[k] + a[i];
        }
        values[k] = acc;
    }
    return values;
}

// Newton coefficients c[k] = f[x_0, .., x_k] of the polynomial taking values[i]
// at points[i]. The points must be distinct.
template<typename FieldT>
std::vector<FieldT> _values_to_newton(const std::vector<FieldT>& values, const std::vector<FieldT>& points)
{
    const size_t m = points.size();
    std::vector<FieldT> c(values.begin(), values.begin() + m);
    std::vector<FieldT> gaps;
    for (size_t j = 1; j < m; ++j) {
        gaps.resize(m - j);
        for (size_t i = j; i < m; ++i) {
            gaps[i - j] = points[i] - points[i - j];
        }
        _batch_inverse(gaps);
        for (size_t i = m - 1; i >= j; --i) {
            c[i] = (c[i] - c[i - 1]) * gaps[i - j];
        }
    }
    return c;
}

// Monomial coefficients of sum_k c[k] prod_{j<k} (x - points[j]).
template<typename FieldT>
std::vector<FieldT> _newton_to_monomial(const std::vector<FieldT>& c, const std::vector<FieldT>& points)
{
    const size_t m = points.size();
    std::vector<FieldT> out(m, FieldT::zero());
    if (m == 0) {
        return out;
    }
    out[0] = c[m - 1];
    // Horner in the Newton basis: out = out * (x - x_k) + c[k].
    for (size_t k = m - 1, length = 1; k-- > 0; ++length) {
        const FieldT& x_k = points[k];
        out[length] = out[length - 1];
        for (size_t j = length - 1; j > 0; --j) {
            out[j] = out[j - 1] - x_k * out[j];
        }
        out[0] = c[k] - x_k * out[0];
    }
    return out;
}

// The m + 1 coefficients of prod_i (x - points[i]).
template<typename FieldT>
std::vector<FieldT> _vanishing_coefficients(const std::vector<FieldT>& points)
{
    const size_t m = points.size();
    std::vector<FieldT> z(m + 1, FieldT::zero());
    z[0] = FieldT::one();
    for (size_t k = 0; k < m; ++k) {
        z[k + 1] = z[k];
        for (size_t j = k; j > 0; --j) {
            z[j] = z[j - 1] - points[k] * z[j];
        }
        z[0] = -(points[k] * z[0]);
    }
    return z;
}

}  // namespace libfqfft
