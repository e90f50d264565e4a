#pragma once
// Implementation of extended_radix2_domain (included by its header).
//
// With p(x) = sum a_i x^i of degree < m = 2 half:
//   on w^k:         x^half = 1,            p = sum_i (a_i + a_(half+i)) w^(ik)
//   on shift w^k:   x^half = shift^half,   p = sum_i shift^i (a_i + shift^half a_(half+i)) w^(ik)
// so one transform of size half per coset does it.

#include <stdexcept>

#include "libfqfft/evaluation_domain/domains/basic_radix2_domain_aux.hpp"
#include "libfqfft/tools/batch_inverse.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "libfqfft/tools/root_of_unity.hpp"

namespace libfqfft {

template<typename FieldT>
extended_radix2_domain<FieldT>::extended_radix2_domain(uint64_t m) : evaluation_domain<FieldT>(m)
{
    if (m <= 1) {
        throw InvalidSizeException("extended_radix2(): expected m > 1");
    }
    const uint32_t logm = log2_ceil(m);
    if (logm != FieldT::s + 1 || m != (uint64_t(1) << logm)) {
        throw DomainSizeException("extended_radix2(): expected logm == FieldT::s + 1");
    }
    small_m = m / 2;
    try {
        omega = root_of_unity<FieldT>(small_m);
    } catch (const std::invalid_argument& e) {
        throw DomainSizeException(e.what());
    }
    shift = FieldT::multiplicative_generator.squared();
}

template<typename FieldT>
void extended_radix2_domain<FieldT>::check_length(const std::vector<FieldT>& a) const
{
    if (a.size() != this->m && a.size() != this->m + 1) {
        throw DomainSizeException("extended_radix2: expected a.size() == this->m");
    }
}

template<typename FieldT>
FieldT extended_radix2_domain<FieldT>::get_domain_element(uint64_t idx)
{
    if (idx < small_m) {
        return omega ^ static_cast<unsigned long>(idx);
    }
    return shift * (omega ^ static_cast<unsigned long>(idx - small_m));
}

template<typename FieldT>
void extended_radix2_domain<FieldT>::FFT(std::vector<FieldT>& a)
{
    check_length(a);
    const FieldT shift_to_half = shift ^ static_cast<unsigned long>(small_m);
    std::vector<FieldT> a0(small_m);
    std::vector<FieldT> a1(small_m);
    FieldT shift_i = FieldT::one();
    for (uint64_t i = 0; i < small_m; ++i) {
        a0[i] = a[i] + a[small_m + i];
        a1[i] = shift_i * (a[i] + shift_to_half * a[small_m + i]);
        shift_i = shift_i * shift;
    }
    _basic_radix2_FFT(a0, small_m, omega);
    _basic_radix2_FFT(a1, small_m, omega);
    for (uint64_t i = 0; i < small_m; ++i) {
        a[i] = a0[i];
        a[small_m + i] = a1[i];
    }
}

// Undoes FFT: each half's inverse transform gives b0_i = a_i + a_(half+i) and
// b1_i = shift^i (a_i + shift^half a_(half+i)); then solve for the pair.
template<typename FieldT>
void extended_radix2_domain<FieldT>::iFFT(std::vector<FieldT>& a)
{
    check_length(a);
    std::vector<FieldT> b0(a.begin(), a.begin() + small_m);
    std::vector<FieldT> b1(a.begin() + small_m, a.begin() + this->m);
    const FieldT omega_inverse = omega.inverse();
    _basic_radix2_FFT(b0, small_m, omega_inverse);
    _basic_radix2_FFT(b1, small_m, omega_inverse);

    const FieldT half_inverse = FieldT(static_cast<long>(small_m)).inverse();
    const FieldT shift_inverse = shift.inverse();
    const FieldT gap_inverse = ((shift ^ static_cast<unsigned long>(small_m)) - FieldT::one()).inverse();
    FieldT unshift = half_inverse;  // shift^-i / half
    for (uint64_t i = 0; i < small_m; ++i) {
        const FieldT sum = b0[i] * half_inverse;
        const FieldT twisted = b1[i] * unshift;
        const FieldT high = (twisted - sum) * gap_inverse;
        a[i] = sum - high;
        a[small_m + i] = high;
        unshift = unshift * shift_inverse;
    }
}

template<typename FieldT>
void extended_radix2_domain<FieldT>::fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& /*info*/)
{
    iFFT(a);
    const FieldT size = FieldT(static_cast<long>(this->m));
    for (uint64_t i = 0; i < this->m; ++i) {
        a[i] = a[i] * size;
    }
}

template<typename FieldT>
void extended_radix2_domain<FieldT>::cosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    check_length(a);
    _multiply_by_coset(a, this->m, g);
    FFT(a);
}

template<typename FieldT>
void extended_radix2_domain<FieldT>::icosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    iFFT(a);
    _multiply_by_coset(a, this->m, g.inverse());
}

// Lagrange basis of each coset, times the other coset's vanishing polynomial
// divided by its (constant) value on this coset.
template<typename FieldT>
std::vector<FieldT> extended_radix2_domain<FieldT>::evaluate_all_lagrange_polynomials(const FieldT& t)
{
    const FieldT shift_to_half = shift ^ static_cast<unsigned long>(small_m);
    const FieldT t_to_half = t ^ static_cast<unsigned long>(small_m);
    const FieldT z0 = t_to_half - FieldT::one();
    const FieldT z1 = t_to_half - shift_to_half;
    const FieldT gap_inverse = (shift_to_half - FieldT::one()).inverse();

    const std::vector<FieldT> low = _basic_radix2_evaluate_all_lagrange_polynomials(small_m, t, omega);
    const std::vector<FieldT> high =
        _basic_radix2_evaluate_all_lagrange_polynomials(small_m, t * shift.inverse(), omega);
    const FieldT low_scale = -(z1 * gap_inverse);  // z1 / (1 - shift^half)
    const FieldT high_scale = z0 * gap_inverse;
    std::vector<FieldT> u(this->m);
    for (uint64_t i = 0; i < small_m; ++i) {
        libff::stop_check(i);
        u[i] = low[i] * low_scale;
        u[small_m + i] = high[i] * high_scale;
    }
    return u;
}

template<typename FieldT>
FieldT extended_radix2_domain<FieldT>::compute_vanishing_polynomial(const FieldT& t)
{
    const FieldT t_to_half = t ^ static_cast<unsigned long>(small_m);
    return (t_to_half - FieldT::one()) * (t_to_half - (shift ^ static_cast<unsigned long>(small_m)));
}

// Z = x^m - (1 + shift^half) x^half + shift^half.
template<typename FieldT>
void extended_radix2_domain<FieldT>::add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H)
{
    if (H.size() != this->m + 1) {
        throw DomainSizeException("extended_radix2: expected H.size() == this->m+1");
    }
    const FieldT shift_to_half = shift ^ static_cast<unsigned long>(small_m);
    H[this->m] = H[this->m] + coeff;
    H[small_m] = H[small_m] - coeff * (FieldT::one() + shift_to_half);
    H[0] = H[0] + coeff * shift_to_half;
}

// On g w^i, x^half = g^half; on g shift w^i, x^half = (g shift)^half: Z takes
// one value on each half of the coset.
template<typename FieldT>
void extended_radix2_domain<FieldT>::divide_by_Z_on_coset(std::vector<FieldT>& P)
{
    if (P.size() < this->m) {
        throw DomainSizeException("extended_radix2: expected P.size() >= this->m");
    }
    const FieldT g = FieldT::multiplicative_generator;
    std::vector<FieldT> z = {compute_vanishing_polynomial(g), compute_vanishing_polynomial(g * shift)};
    if (z[0].is_zero() || z[1].is_zero()) {
        throw DomainSizeException("extended_radix2: the coset meets the domain");
    }
    _batch_inverse(z);
    for (uint64_t i = 0; i < small_m; ++i) {
        P[i] = P[i] * z[0];
        P[small_m + i] = P[small_m + i] * z[1];
    }
}

}  // namespace libfqfft
