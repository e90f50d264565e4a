#pragma once
// Implementation of geometric_sequence_domain (included by its header).

#include "libfqfft/tools/exceptions.hpp"

namespace libfqfft {

template<typename FieldT>
geometric_sequence_domain<FieldT>::geometric_sequence_domain(uint64_t m)
    : sequence_domain<FieldT>(m, "geometric"), generator(FieldT::geometric_generator())
{
    if (m <= 1) {
        throw InvalidSizeException("geometric(): expected m > 1");
    }
    if (generator.is_zero() || generator == FieldT::one()) {
        throw InvalidSizeException("geometric(): expected a geometric generator other than zero and one");
    }
}

// With P_k = prod_{l=1..k} (g^l - 1):
//   prod_{j<i} (g^i - g^j) = g^(i(i-1)/2) P_i
//   prod_{j>i} (g^i - g^j) = g^(i(m-1-i)) (-1)^(m-1-i) P_(m-1-i)
// The power of g grows from i to i + 1 by g^(m-2-i).
template<typename FieldT>
std::vector<FieldT> geometric_sequence_domain<FieldT>::point_weights(const std::vector<FieldT>& points) const
{
    const uint64_t m = points.size();
    std::vector<FieldT> P(m, FieldT::one());
    for (uint64_t k = 1; k < m; ++k) {
        P[k] = P[k - 1] * (points[k] - FieldT::one());
    }
    std::vector<FieldT> w(m);
    const FieldT g_inverse = generator.inverse();
    FieldT power = FieldT::one();
    FieldT ratio = generator ^ static_cast<unsigned long>(m - 2);
    for (uint64_t i = 0; i < m; ++i) {
        const uint64_t above = m - 1 - i;
        w[i] = power * P[i] * P[above];
        if (above % 2 == 1) {
            w[i] = -w[i];
        }
        power = power * ratio;
        ratio = ratio * g_inverse;
    }
    return w;
}

}  // namespace libfqfft
