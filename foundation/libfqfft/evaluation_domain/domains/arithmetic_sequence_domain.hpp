#pragma once
// Domain of the m points 0, a, 2a, .., (m-1)a, a the field's arithmetic
// generator; any size m > 1 below the field's characteristic. The point 0
// lies on every coset g * x_i, so divide_by_Z_on_coset always refuses.

#include <cstdint>
#include <vector>

#include "libfqfft/evaluation_domain/domains/sequence_domain.hpp"

namespace libfqfft {

template<typename FieldT>
class arithmetic_sequence_domain : public sequence_domain<FieldT> {
public:
    FieldT generator;

    // InvalidSizeException for m <= 1 or a zero generator.
    explicit arithmetic_sequence_domain(uint64_t m);

    FieldT get_domain_element(uint64_t idx) override { return generator * FieldT(static_cast<long>(idx)); }

protected:
    FieldT first_point() const override { return FieldT::zero(); }
    FieldT next_point(const FieldT& x) const override { return x + generator; }
    std::vector<FieldT> point_weights(const std::vector<FieldT>& points) const override;
};

}  // namespace libfqfft

#include "libfqfft/evaluation_domain/domains/arithmetic_sequence_domain.tcc"
