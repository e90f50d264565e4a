#pragma once
// Shared pieces of the radix-2 domains: the in-place iterative transform,
// coset scaling and the Lagrange basis at a point.

#include <cstdint>
#include <vector>

#include "libff/common/stop_checks.hpp"

namespace libfqfft {

inline uint32_t bit_reverse(uint32_t n, uint32_t bits)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        r = (r << 1) | (n & 1);
        n >>= 1;
    }
    return r;
}

// Ceiling of log2, 0 for n <= 1 (64 for n above 2^63).
inline uint32_t log2_ceil(uint64_t n)
{
    uint32_t r = 0;
    while (r < 64 && (uint64_t(1) << r) < n) {
        ++r;
    }
    return r;
}

// In-place Cooley-Tukey transform of the first n elements (n a power of two)
// with the primitive n-th root omega.
template<typename FieldT>
void _basic_radix2_FFT(std::vector<FieldT>& a, uint64_t n, const FieldT& omega)
{
    const uint32_t logn = log2_ceil(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t rk = bit_reverse(k, logn);
        if (k < rk) {
            std::swap(a[k], a[rk]);
        }
    }
    uint64_t m = 1;
    for (uint32_t s = 1; s <= logn; ++s) {
        const FieldT w_m = omega ^ static_cast<unsigned long>(n / (2 * m));
        for (uint64_t k = 0; k < n; k += 2 * m) {
            FieldT w = FieldT::one();
            for (uint64_t j = 0; j < m; ++j) {
                const FieldT t = w * a[k + j + m];
                a[k + j + m] = a[k + j] - t;
                a[k + j] = a[k + j] + t;
                w = w * w_m;
            }
        }
        m *= 2;
    }
}

// a[i] *= g^i for the first n elements.
template<typename FieldT>
void _multiply_by_coset(std::vector<FieldT>& a, uint64_t n, const FieldT& g)
{
    FieldT u = g;
    for (uint64_t i = 1; i < n; ++i) {
        a[i] = a[i] * u;
        u = u * g;
    }
}

// Values at t of the Lagrange basis polynomials of the points omega^i.
// Millions of points for a large circuit: throws InterruptError when the
// stop begins.
template<typename FieldT>
std::vector<FieldT> _basic_radix2_evaluate_all_lagrange_polynomials(uint64_t m, const FieldT& t, const FieldT& omega)
{
    if (m == 1) {
        return std::vector<FieldT>(1, FieldT::one());
    }
    std::vector<FieldT> u(m, FieldT::zero());
    const FieldT t_to_m = t ^ static_cast<unsigned long>(m);
    if (t_to_m == FieldT::one()) {
        FieldT omega_i = FieldT::one();
        for (uint64_t i = 0; i < m; ++i) {
            if (omega_i == t) {
                u[i] = FieldT::one();
                return u;
            }
            omega_i = omega_i * omega;
        }
        return u;
    }
    const FieldT Z = t_to_m - FieldT::one();
    // u[i] = l_i / (t - omega^i) with l_i = Z * omega^i / m; the m inverses
    // are taken together with one field inversion.
    std::vector<FieldT> prefix(m);
    FieldT r = FieldT::one();
    FieldT acc = FieldT::one();
    for (uint64_t i = 0; i < m; ++i) {
        libff::stop_check(i);
        u[i] = t - r;  // non-zero: t is not a domain point here
        prefix[i] = acc;
        acc = acc * u[i];
        r = r * omega;
    }
    acc = acc.inverse();
    for (uint64_t i = m; i-- > 0;) {
        libff::stop_check(i);
        const FieldT inv = acc * prefix[i];
        acc = acc * u[i];
        u[i] = inv;
    }
    FieldT l = Z * FieldT(static_cast<long>(m)).inverse();
    for (uint64_t i = 0; i < m; ++i) {
        libff::stop_check(i);
        u[i] = l * u[i];
        l = l * omega;
    }
    return u;
}

}  // namespace libfqfft
