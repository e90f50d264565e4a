#pragma once
// Domain of size m = big + small, big = 2^(ceil(log2 m) - 1) and small a
// power of two (so small <= big): with w of order 2 big, the points are
// (w^2)^i for i < big, then w * w_small^j for j < small, w_small of order
// small. The first part is the subgroup of order big, the second the coset
// w * <w_small>; the vanishing polynomial is (x^big - 1)(x^small - w^small).
//
// Transforms accept m values, or m + 1 with element m carried along untouched.

#include <cstdint>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"

namespace libfqfft {

template<typename FieldT>
class step_radix2_domain : public evaluation_domain<FieldT> {
public:
    uint64_t big_m;
    uint64_t small_m;
    FieldT omega;        // of order 2 big_m
    FieldT big_omega;    // omega^2, of order big_m
    FieldT small_omega;  // of order small_m

    // InvalidSizeException for m <= 1; DomainSizeException when m - big is
    // not a power of two or 2 big exceeds 2^s.
    explicit step_radix2_domain(uint64_t m);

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

#include "libfqfft/evaluation_domain/domains/step_radix2_domain.tcc"
