#pragma once
// Domain of size 2^(s+1), one doubling past the field's two-adicity s: the
// 2^s-th roots of unity w^i followed by their coset shift * w^i, shift the
// square of the multiplicative generator. Vanishing polynomial
// (x^half - 1)(x^half - shift^half), half = m / 2.
//
// Transforms accept m values, or m + 1 with element m carried along untouched.

#include <cstdint>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"

namespace libfqfft {

template<typename FieldT>
class extended_radix2_domain : public evaluation_domain<FieldT> {
public:
    uint64_t small_m;  // half of m
    FieldT omega;      // of order small_m
    FieldT shift;

    // InvalidSizeException for m <= 1, DomainSizeException for any m other
    // than 2^(s+1).
    explicit extended_radix2_domain(uint64_t m);

    FieldT get_domain_element(uint64_t idx) override;
    void FFT(std::vector<FieldT>& a) override;
    void iFFT(std::vector<FieldT>& a) override;
    // The inverse transform times m.
    void fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& info) override;
    void cosetFFT(std::vector<FieldT>& a, const FieldT& g) override;
    void icosetFFT(std::vector<FieldT>& a, const FieldT& g) override;
    std::vector<FieldT> evaluate_all_lagrange_polynomials(const FieldT& t) override;
    FieldT compute_vanishing_polynomial(const FieldT& t) override;
    void add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H) override;
    void divide_by_Z_on_coset(std::vector<FieldT>& P) override;

private:
    void check_length(const std::vector<FieldT>& a) const;
};

}  // namespace libfqfft

#include "libfqfft/evaluation_domain/domains/extended_radix2_domain.tcc"
