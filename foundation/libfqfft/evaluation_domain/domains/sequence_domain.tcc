#pragma once
// Implementation of sequence_domain (included by its header).

#include "libfqfft/evaluation_domain/domains/basic_radix2_domain_aux.hpp"
#include "libfqfft/polynomial_arithmetic/newton_basis.hpp"
#include "libfqfft/tools/batch_inverse.hpp"
#include "libfqfft/tools/exceptions.hpp"

namespace libfqfft {

template<typename FieldT>
std::vector<FieldT> sequence_domain<FieldT>::points() const
{
    std::vector<FieldT> x;
    x.reserve(this->m);
    x.push_back(first_point());
    for (uint64_t i = 1; i < this->m; ++i) {
        x.push_back(next_point(x.back()));
        // A progression that repeats comes back to its start first.
        if (x.back() == x.front()) {
            throw DomainSizeException(name_ + ": domain points are not distinct for this size");
        }
    }
    return x;
}

template<typename FieldT>
void sequence_domain<FieldT>::check_length(const std::vector<FieldT>& a) const
{
    if (a.size() != this->m && a.size() != this->m + 1) {
        throw DomainSizeException(name_ + ": expected a.size() == this->m");
    }
}

template<typename FieldT>
void sequence_domain<FieldT>::FFT(std::vector<FieldT>& a)
{
    check_length(a);
    const std::vector<FieldT> values = _evaluate_at_points(a, points());
    std::copy(values.begin(), values.end(), a.begin());
}

template<typename FieldT>
void sequence_domain<FieldT>::iFFT(std::vector<FieldT>& a)
{
    check_length(a);
    const std::vector<FieldT> x = points();
    const std::vector<FieldT> coefficients = _newton_to_monomial(_values_to_newton(a, x), x);
    std::copy(coefficients.begin(), coefficients.end(), a.begin());
}

template<typename FieldT>
void sequence_domain<FieldT>::fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& /*info*/)
{
    iFFT(a);
    const FieldT size = FieldT(static_cast<long>(this->m));
    for (uint64_t i = 0; i < this->m; ++i) {
        a[i] = a[i] * size;
    }
}

template<typename FieldT>
void sequence_domain<FieldT>::cosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    check_length(a);
    _multiply_by_coset(a, this->m, g);
    FFT(a);
}

template<typename FieldT>
void sequence_domain<FieldT>::icosetFFT(std::vector<FieldT>& a, const FieldT& g)
{
    iFFT(a);
    _multiply_by_coset(a, this->m, g.inverse());
}

template<typename FieldT>
std::vector<FieldT> sequence_domain<FieldT>::evaluate_all_lagrange_polynomials(const FieldT& t)
{
    const std::vector<FieldT> x = points();
    std::vector<FieldT> u(this->m, FieldT::zero());
    for (uint64_t i = 0; i < this->m; ++i) {
        if (x[i] == t) {
            u[i] = FieldT::one();
            return u;
        }
    }
    // u_i = Z(t) / ((t - x_i) w_i), all denominators inverted at once.
    const std::vector<FieldT> w = point_weights(x);
    FieldT z = FieldT::one();
    for (uint64_t i = 0; i < this->m; ++i) {
        u[i] = (t - x[i]) * w[i];
        z = z * (t - x[i]);
    }
    _batch_inverse(u);
    for (uint64_t i = 0; i < this->m; ++i) {
        u[i] = z * u[i];
    }
    return u;
}

template<typename FieldT>
FieldT sequence_domain<FieldT>::compute_vanishing_polynomial(const FieldT& t)
{
    FieldT x = first_point();
    FieldT z = t - x;
    for (uint64_t i = 1; i < this->m; ++i) {
        x = next_point(x);
        z = z * (t - x);
    }
    return z;
}

template<typename FieldT>
void sequence_domain<FieldT>::add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H)
{
    if (H.size() != this->m + 1) {
        throw DomainSizeException(name_ + ": expected H.size() == this->m+1");
    }
    const std::vector<FieldT> z = _vanishing_coefficients(points());
    for (uint64_t i = 0; i <= this->m; ++i) {
        H[i] = H[i] + coeff * z[i];
    }
}

template<typename FieldT>
void sequence_domain<FieldT>::divide_by_Z_on_coset(std::vector<FieldT>& P)
{
    if (P.size() < this->m) {
        throw DomainSizeException(name_ + ": expected P.size() >= this->m");
    }
    const std::vector<FieldT> x = points();
    const FieldT g = FieldT::multiplicative_generator;
    std::vector<FieldT> z(this->m, FieldT::one());
    for (uint64_t i = 0; i < this->m; ++i) {
        const FieldT at = g * x[i];
        for (uint64_t j = 0; j < this->m; ++j) {
            if (at == x[j]) {
                throw DomainSizeException(name_ + ": the coset meets the domain");
            }
            z[i] = z[i] * (at - x[j]);
        }
    }
    _batch_inverse(z);
    for (uint64_t i = 0; i < this->m; ++i) {
        P[i] = P[i] * z[i];
    }
}

}  // namespace libfqfft
