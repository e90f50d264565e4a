#pragma once
// The default evaluation domain: power-of-two size, transforms recursing
// through a plan of radix-4 and radix-2 stages on nested OpenMP teams.
//
// Every vector a transform works on must hold exactly m + 1 elements; only
// the first m take part, and the result is exchanged with the domain's
// scratch vector, so one domain must never run two transforms at once.

#include <cstdint>
#include <vector>

#include "libfqfft/evaluation_domain/evaluation_domain.hpp"
#include "snark/prover/config.hpp"

namespace libfqfft {

template<typename FieldT>
class recursive_domain : public evaluation_domain<FieldT> {
public:
    FieldT omega;

    // Throws InvalidSizeException for m <= 1 and DomainSizeException for a
    // size that is too large, not a power of two, or an invalid radix list.
    // Prints one "Stage" line per stage of the plan.
    recursive_domain(uint64_t m, const libsnark::Config& config);

    FieldT get_domain_element(uint64_t idx) override;
    void FFT(std::vector<FieldT>& a) override;
    void iFFT(std::vector<FieldT>& a) override;
    void fft_internal(std::vector<FieldT>& a, std::vector<std::vector<Info>>& info) override;
    void cosetFFT(std::vector<FieldT>& a, const FieldT& g) override;
    void icosetFFT(std::vector<FieldT>& a, const FieldT& g) override;
    std::vector<FieldT> evaluate_all_lagrange_polynomials(const FieldT& t) override;
    FieldT compute_vanishing_polynomial(const FieldT& t) override;
    void add_poly_Z(const FieldT& coeff, std::vector<FieldT>& H) override;
    void divide_by_Z_on_coset(std::vector<FieldT>& P) override;

    // iFFT then cosetFFT(g), with the 1/m scaling folded into the coset shift
    // (one pass over the data fewer).
    void evaluations_to_coset(std::vector<FieldT>& a, const FieldT& g);
    // divide_by_Z_on_coset then icosetFFT(g), with the division folded into
    // the coset shift.
    void coset_divided_by_Z_to_coefficients(std::vector<FieldT>& a, const FieldT& g);

private:
    void build_plan(const std::vector<uint32_t>& radixes);
    void build_tables(const FieldT& base, std::vector<std::vector<FieldT>>& tables);
};

}  // namespace libfqfft

#include "snark/fft/recursive_domain.tcc"

#include "snark/curve/field.hpp"

namespace libfqfft {
extern template class recursive_domain<ethsnarks::FieldT>;
}
