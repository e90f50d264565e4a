#pragma once
// Inverts many field elements with one field inversion (prefix products).

#include <vector>

namespace libfqfft {

// Replaces every element by its inverse. Elements must be non-zero.
template<typename FieldT>
void _batch_inverse(std::vector<FieldT>& values)
{
    if (values.empty()) {
        return;
    }
    std::vector<FieldT> prefix(values.size());
    FieldT acc = FieldT::one();
    for (size_t i = 0; i < values.size(); ++i) {
        prefix[i] = acc;
        acc = acc * values[i];
    }
    acc = acc.inverse();
    for (size_t i = values.size(); i-- > 0;) {
        const FieldT inv = acc * prefix[i];
        acc = acc * values[i];
        values[i] = inv;
    }
}

}  // namespace libfqfft
