#pragma once
// Domain of the m points g^0, g^1, .., g^(m-1), g the field's geometric
// generator; any size m > 1 for which these points are distinct.

#include <cstdint>
#include <vector>

#include "libfqfft/evaluation_domain/domains/sequence_domain.hpp"

namespace libfqfft {

template<typename FieldT>
class geometric_sequence_domain : public sequence_domain<FieldT> {
public:
    FieldT generator;

    // InvalidSizeException for m <= 1, or a generator of zero or one.
    explicit geometric_sequence_domain(uint64_t m);

    FieldT get_domain_element(uint64_t idx) override { return generator ^ static_cast<unsigned long>(idx); }

protected:
    FieldT first_point() const override { return FieldT::one(); }
    FieldT next_point(const FieldT& x) const override { return x * generator; }
    std::vector<FieldT> point_weights(const std::vector<FieldT>& points) const override;
};

}  // namespace libfqfft

#include "libfqfft/evaluation_domain/domains/geometric_sequence_domain.tcc"
