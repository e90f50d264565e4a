#pragma once
// Implementation of arithmetic_sequence_domain (included by its header).

#include "libfqfft/tools/exceptions.hpp"

namespace libfqfft {

template<typename FieldT>
arithmetic_sequence_domain<FieldT>::arithmetic_sequence_domain(uint64_t m)
    : sequence_domain<FieldT>(m, "arithmetic"), generator(FieldT::arithmetic_generator())
{
    if (m <= 1) {
        throw InvalidSizeException("arithmetic(): expected m > 1");
    }
    if (generator.is_zero()) {
        throw InvalidSizeException("arithmetic(): expected FieldT::arithmetic_generator() != FieldT::zero()");
    }
}

// prod_{j != i} (i a - j a) = a^(m-1) i! (m-1-i)! (-1)^(m-1-i)
template<typename FieldT>
std::vector<FieldT> arithmetic_sequence_domain<FieldT>::point_weights(const std::vector<FieldT>& points) const
{
    const uint64_t m = points.size();
    std::vector<FieldT> factorial(m, FieldT::one());
    for (uint64_t k = 1; k < m; ++k) {
        factorial[k] = factorial[k - 1] * FieldT(static_cast<long>(k));
    }
    const FieldT scale = generator ^ static_cast<unsigned long>(m - 1);
    std::vector<FieldT> w(m);
    for (uint64_t i = 0; i < m; ++i) {
        const uint64_t above = m - 1 - i;
        w[i] = scale * factorial[i] * factorial[above];
        if (above % 2 == 1) {
            w[i] = -w[i];
        }
    }
    return w;
}

}  // namespace libfqfft
