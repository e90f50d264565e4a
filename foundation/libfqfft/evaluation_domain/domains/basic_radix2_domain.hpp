/*
 * Power-of-two domain over the m-th roots of unity omega^i: the constructor fixes omega once
 * through root_of_unity, and every transform runs the iterative radix-2 routine of the aux header.
 * Forward transforms use omega and inverse ones use omega^-1; fft_internal skips the 1/m scaling
 * that iFFT applies. The coset variants scale a[i] by g^i before the transform or by g^-i after
 * it. All transforms touch only the first m elements, so an m + 1 buffer keeps its last entry.
 * add_poly_Z and divide_by_Z_on_coset work with Z(x) = x^m - 1.
 */
#pragma once
// Power-of-two domain with the classic iterative radix-2 transform.
//
// Transforms accept m values, or m + 1 (the prover's buffer length), in which
// case element m is carried along untouched.

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "libfqfft/tools/root_of_unity.hpp"
#include "libfqfft/evaluation_domain/domains/basic_radix2_domain_aux.hpp"
#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "libfqfft/tools/exceptions.hpp"

namespace libfqfft {

template<typename FieldT>
class basic_radix2_domain : public evaluation_domain<FieldT> {
public:
    FieldT omega;

    explicit basic_radix2_domain(uint64_t m) : evaluation_domain<FieldT>(m)
    {
        if (m <= 1) {
            throw InvalidSizeException("basic_radix2(): expected m > 1");
        }
        // log2_ceil alone lets a size that is not a power of two pass, such as m = 6 (3 <= s).
        // root_of_unity then rejects it, and its invalid_argument is rethrown below as
        // DomainSizeException.
        if (log2_ceil(m) > FieldT::s) {
            throw DomainSizeException("basic_radix2(): expected logm <= FieldT::s");
        }
        try {
            omega = root_of_unity<FieldT>(m);
        } catch (const std::invalid_argument& e) {
            throw DomainSizeException(e.what());
        }
    }

    FieldT get_domain_element(uint64_t idx) override { return omega ^ static_cast<unsigned long>(idx); }

    void FFT(std::vector<FieldT>& a) override
    {
        check_length(a);
        _basic_radix2_FFT(a, this->m, omega);
    }

    void iFFT(std::vector<FieldT>& a) override
    {
        fft_internal_unscaled(a);
        // The unscaled inverse yields m times the coefficients, so multiplying by 1/m completes
        // the inverse.
        const FieldT scale = FieldT(static_cast<long>(this->m)).inverse();
        for (uint64_t i = 0; i < this->m; ++i) {
            a[i] = a[i] * scale;
        }
    }

    void fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& /*info*/) override
    {
        fft_internal_unscaled(a);
    }

    void cosetFFT(std::vector<FieldT>& a, const FieldT& g) override
    {
        check_length(a);
        _multiply_by_coset(a, this->m, g);
        FFT(a);
    }

    void icosetFFT(std::vector<FieldT>& a, const FieldT& g) override
    {
        iFFT(a);
        _multiply_by_coset(a, this->m, g.inverse());
    }

    std::vector<FieldT> evaluate_all_lagrange_polynomials(const FieldT& t) override
    {
        return _basic_radix2_evaluate_all_lagrange_polynomials(this->m, t, omega);
    }

    FieldT compute_vanishing_polynomial(const FieldT& t) override
    {
        return (t ^ static_cast<unsigned long>(this->m)) - FieldT::one();
    }

    void add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H) override
    {
        if (H.size() != this->m + 1) {
            throw DomainSizeException("basic_radix2: expected H.size() == this->m+1");
        }
        // Adds coeff * (x^m - 1): +coeff at degree m and -coeff at degree 0, which is why H must
        // have exactly m + 1 entries.
        H[this->m] = H[this->m] + coeff;
        H[0] = H[0] - coeff;
    }

    void divide_by_Z_on_coset(std::vector<FieldT>& P) override
    {
        if (P.size() < this->m) {
            throw DomainSizeException("basic_radix2: expected P.size() >= this->m");
        }
        // On the coset g * omega^i, Z = g^m * omega^(i m) - 1 = g^m - 1 for every i, so one
        // inverse divides all m values. This matches cosetFFT output only when it was called with
        // the multiplicative generator.
        const FieldT Z_inverse = compute_vanishing_polynomial(FieldT::multiplicative_generator).inverse();
        for (uint64_t i = 0; i < this->m; ++i) {
            P[i] = P[i] * Z_inverse;
        }
    }

private:
    void check_length(const std::vector<FieldT>& a) const
    {
        if (a.size() != this->m && a.size() != this->m + 1) {
            throw DomainSizeException("basic_radix2: expected a.size() == this->m");
        }
    }

    void fft_internal_unscaled(std::vector<FieldT>& a)
    {
        check_length(a);
        _basic_radix2_FFT(a, this->m, omega.inverse());
    }
};

}  // namespace libfqfft
