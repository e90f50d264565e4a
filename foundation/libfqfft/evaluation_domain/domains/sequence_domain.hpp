#pragma once
// Common part of the domains whose m points form a progression x_0, x_1, ..
// without a fast transform (geometric and arithmetic sequences). Transforms
// evaluate and interpolate directly (Newton basis), in time quadratic in m;
// nothing is computed when the domain is built, so building one is cheap for
// any size.
//
// Transforms accept m values, or m + 1 with element m carried along
// untouched, as the radix-2 domains do.

#include <cstdint>
#include <string>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"

namespace libfqfft {

template<typename FieldT>
class sequence_domain : public evaluation_domain<FieldT> {
public:
    void FFT(std::vector<FieldT>& a) override;
    void iFFT(std::vector<FieldT>& a) override;
    // The inverse transform times m.
    void fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& info) override;
    void cosetFFT(std::vector<FieldT>& a, const FieldT& g) override;
    void icosetFFT(std::vector<FieldT>& a, const FieldT& g) override;
    std::vector<FieldT> evaluate_all_lagrange_polynomials(const FieldT& t) override;
    FieldT compute_vanishing_polynomial(const FieldT& t) override;
    void add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H) override;
    // Divides the values at the points g * x_i (g the multiplicative
    // generator, as cosetFFT with g gives them) by Z(g * x_i). Throws
    // DomainSizeException, leaving P as it was, when the coset meets the
    // domain (Z vanishes there): always for a progression that contains 0.
    void divide_by_Z_on_coset(std::vector<FieldT>& P) override;

protected:
    sequence_domain(uint64_t m, std::string name) : evaluation_domain<FieldT>(m), name_(std::move(name)) {}

    // x_0, and the point after x in the progression.
    virtual FieldT first_point() const = 0;
    virtual FieldT next_point(const FieldT& x) const = 0;
    // w_i = prod_{j != i} (x_i - x_j) for the given points.
    virtual std::vector<FieldT> point_weights(const std::vector<FieldT>& points) const = 0;

    // The m points; DomainSizeException when the progression repeats a point
    // within m steps (the generator's order is too small for m).
    std::vector<FieldT> points() const;

private:
    void check_length(const std::vector<FieldT>& a) const;

    std::string name_;
};

}  // namespace libfqfft

#include "libfqfft/evaluation_domain/domains/sequence_domain.tcc"
