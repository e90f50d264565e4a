#pragma once
// Implementation of step_radix2_domain (included by its header).
//
// With p(x) = sum a_i x^i of degree < m:
//   on (w^2)^k:          x^big = 1,   p = sum_{i<big} c_i (w^2)^(ik), c_i = a_i + a_(big+i)
//   on w w_small^k:      x^big = -1,  p = sum_{i<big} d_i w_small^(ik), d_i = w^i (a_i - a_(big+i))
// (a_(big+i) = 0 for i >= small). The second sum only depends on i modulo
// small, so d is folded to e_r = sum_j d_(r + j small) first.

#include <stdexcept>

#include "libfqfft/evaluation_domain/domains/basic_radix2_domain_aux.hpp"
#include "libfqfft/tools/batch_inverse.hpp"
#include "libfqfft/tools/exceptions.hpp"
#include "libfqfft/tools/root_of_unity.hpp"

namespace libfqfft {

template<typename FieldT>
step_radix2_domain<FieldT>::step_radix2_domain(uint64_t m) : evaluation_domain<FieldT>(m)
{
    if (m <= 1) {
        throw InvalidSizeException("step_radix2(): expected m > 1");
    }
    const uint32_t logm = log2_ceil(m);
    if (logm > FieldT::s) {
        throw DomainSizeException("step_radix2(): expected logm <= FieldT::s");
    }
    big_m = uint64_t(1) << (logm - 1);
    small_m = m - big_m;
    if (small_m != (uint64_t(1) << log2_ceil(small_m))) {
        throw DomainSizeException("step_radix2(): expected small_m == 1ul<<log2(small_m)");
    }
    try {
        omega = root_of_unity<FieldT>(uint64_t(1) << logm);
        small_omega = root_of_unity<FieldT>(small_m);
    } catch (const std::invalid_argument& e) {
        throw DomainSizeException(e.what());
    }
    big_omega = omega.squared();
}

template<typename FieldT>
void step_radix2_domain<FieldT>::check_length(const std::vector<FieldT>& a) const
{
    if (a.size() != this->m && a.size() != this->m + 1) {
        throw DomainSizeException("step_radix2: expected a.size() == this->m");
    }
}

template<typename FieldT>
FieldT step_radix2_domain<FieldT>::get_domain_element(uint64_t idx)
{
    if (idx < big_m) {
        return big_omega ^ static_cast<unsigned long>(idx);
    }
    return omega * (small_omega ^ static_cast<unsigned long>(idx - big_m));
}

template<typename FieldT>
void step_radix2_domain<FieldT>::FFT(std::vector<FieldT>& a)
{
    check_length(a);
    std::vector<FieldT> c(big_m);
    std::vector<FieldT> e(small_m, FieldT::zero());
    FieldT omega_i = FieldT::one();
    for (uint64_t i = 0; i < big_m; ++i) {
        if (i < small_m) {
            c[i] = a[i] + a[big_m + i];
            e[i] = omega_i * (a[i] - a[big_m + i]);
        } else {
            c[i] = a[i];
            e[i % small_m] = e[i % small_m] + omega_i * a[i];
        }
        omega_i = omega_i * omega;
    }
    _basic_radix2_FFT(c, big_m, big_omega);
    _basic_radix2_FFT(e, small_m, small_omega);
    for (uint64_t i = 0; i < big_m; ++i) {
        a[i] = c[i];
    }
    for (uint64_t i = 0; i < small_m; ++i) {
        a[big_m + i] = e[i];
    }
}

// Undoes FFT: the inverse transforms give c and e; c alone gives a_i for
// i >= small, hence d_i there, hence d_r = e_r - sum_(j>=1) d_(r + j small),
// and a_r, a_(big+r) from their sum c_r and difference w^-r d_r.
template<typename FieldT>
void step_radix2_domain<FieldT>::iFFT(std::vector<FieldT>& a)
{
    check_length(a);
    std::vector<FieldT> c(a.begin(), a.begin() + big_m);
    std::vector<FieldT> e(a.begin() + big_m, a.begin() + this->m);
    _basic_radix2_FFT(c, big_m, big_omega.inverse());
    _basic_radix2_FFT(e, small_m, small_omega.inverse());
    const FieldT big_inverse = FieldT(static_cast<long>(big_m)).inverse();
    const FieldT small_inverse = FieldT(static_cast<long>(small_m)).inverse();
    for (uint64_t i = 0; i < big_m; ++i) {
        c[i] = c[i] * big_inverse;
    }
    for (uint64_t r = 0; r < small_m; ++r) {
        e[r] = e[r] * small_inverse;
    }

    FieldT omega_i = omega ^ static_cast<unsigned long>(small_m);
    for (uint64_t i = small_m; i < big_m; ++i) {
        e[i % small_m] = e[i % small_m] - omega_i * c[i];
        omega_i = omega_i * omega;
    }
    const FieldT omega_inverse = omega.inverse();
    const FieldT half = FieldT(2).inverse();
    FieldT unomega = half;  // w^-r / 2
    for (uint64_t r = 0; r < small_m; ++r) {
        const FieldT sum = c[r] * half;
        const FieldT difference = e[r] * unomega;
        a[r] = sum + difference;
        a[big_m + r] = sum - difference;
        unomega = unomega * omega_inverse;
    }
    for (uint64_t i = small_m; i < big_m; ++i) {
        a[i] = c[i];
    }
}

template<typename FieldT>
void step_radix2_domain<FieldT>::fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& /*info*/)
{
    iFFT(a);
    const FieldT size = FieldT(static_cast<long>(this->m));
    for (uint64_t i = 0; i < this->m; ++i) {
        a[i] = a[i] * size;
    }
}

template<typename FieldT>
void step_radix2_domain<FieldT>::cosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    check_length(a);
    _multiply_by_coset(a, this->m, g);
    FFT(a);
}

template<typename FieldT>
void step_radix2_domain<FieldT>::icosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    iFFT(a);
    _multiply_by_coset(a, this->m, g.inverse());
}

// Lagrange basis of each part, times the other part's vanishing polynomial
// divided by its value at the point: x_i^small - w^small on the subgroup
// (varies with i), (w w_small^j)^big - 1 = -2 on the coset.
template<typename FieldT>
std::vector<FieldT> step_radix2_domain<FieldT>::evaluate_all_lagrange_polynomials(const FieldT& t)
{
    const FieldT omega_to_small = omega ^ static_cast<unsigned long>(small_m);
    const FieldT z_big = (t ^ static_cast<unsigned long>(big_m)) - FieldT::one();
    const FieldT z_small = (t ^ static_cast<unsigned long>(small_m)) - omega_to_small;

    const std::vector<FieldT> low = _basic_radix2_evaluate_all_lagrange_polynomials(big_m, t, big_omega);
    const std::vector<FieldT> high =
        _basic_radix2_evaluate_all_lagrange_polynomials(small_m, t * omega.inverse(), small_omega);

    std::vector<FieldT> at_points(big_m);
    const FieldT step = big_omega ^ static_cast<unsigned long>(small_m);
    FieldT x_to_small = FieldT::one();
    for (uint64_t i = 0; i < big_m; ++i) {
        libff::stop_check(i);
        at_points[i] = x_to_small - omega_to_small;
        x_to_small = x_to_small * step;
    }
    _batch_inverse(at_points);

    std::vector<FieldT> u(this->m);
    for (uint64_t i = 0; i < big_m; ++i) {
        libff::stop_check(i);
        u[i] = low[i] * z_small * at_points[i];
    }
    const FieldT high_scale = -(z_big * FieldT(2).inverse());
    for (uint64_t j = 0; j < small_m; ++j) {
        u[big_m + j] = high[j] * high_scale;
    }
    return u;
}

template<typename FieldT>
FieldT step_radix2_domain<FieldT>::compute_vanishing_polynomial(const FieldT& t)
{
    return ((t ^ static_cast<unsigned long>(big_m)) - FieldT::one()) *
           ((t ^ static_cast<unsigned long>(small_m)) - (omega ^ static_cast<unsigned long>(small_m)));
}

// Z = x^m - w^small x^big - x^small + w^small (the middle terms meet when
// small = big).
template<typename FieldT>
void step_radix2_domain<FieldT>::add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H)
{
    if (H.size() != this->m + 1) {
        throw DomainSizeException("step_radix2: expected H.size() == this->m+1");
    }
    const FieldT omega_to_small = omega ^ static_cast<unsigned long>(small_m);
    H[this->m] = H[this->m] + coeff;
    H[big_m] = H[big_m] - coeff * omega_to_small;
    H[small_m] = H[small_m] - coeff;
    H[0] = H[0] + coeff * omega_to_small;
}

// On g (w^2)^i: Z = (g^big - 1)(g^small w^(2 i small) - w^small);
// on g w w_small^j: x^big = -g^big and x^small = (g w)^small, one value.
template<typename FieldT>
void step_radix2_domain<FieldT>::divide_by_Z_on_coset(std::vector<FieldT>& P)
{
    if (P.size() < this->m) {
        throw DomainSizeException("step_radix2: expected P.size() >= this->m");
    }
    const FieldT g = FieldT::multiplicative_generator;
    const FieldT omega_to_small = omega ^ static_cast<unsigned long>(small_m);
    const FieldT g_to_big = g ^ static_cast<unsigned long>(big_m);
    const FieldT g_to_small = g ^ static_cast<unsigned long>(small_m);
    const FieldT step = big_omega ^ static_cast<unsigned long>(small_m);

    std::vector<FieldT> z(big_m + 1);
    FieldT x_to_small = g_to_small;
    for (uint64_t i = 0; i < big_m; ++i) {
        z[i] = (g_to_big - FieldT::one()) * (x_to_small - omega_to_small);
        x_to_small = x_to_small * step;
    }
    z[big_m] = (-g_to_big - FieldT::one()) * (g_to_small * omega_to_small - omega_to_small);
    for (const FieldT& value : z) {
        if (value.is_zero()) {
            throw DomainSizeException("step_radix2: the coset meets the domain");
        }
    }
    _batch_inverse(z);
    for (uint64_t i = 0; i < big_m; ++i) {
        P[i] = P[i] * z[i];
    }
    for (uint64_t j = 0; j < small_m; ++j) {
        P[big_m + j] = P[big_m + j] * z[big_m];
    }
}

}  // namespace libfqfft
