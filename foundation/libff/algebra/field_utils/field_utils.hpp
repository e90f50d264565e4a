// Field helpers of the proving templates: roots of unity and batch inversion.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "libff/common/utils.hpp"

namespace libff {

// A primitive n-th root of unity, n a power of two not above 2^FieldT::s.
template <typename FieldT>
FieldT get_root_of_unity(const size_t n)
{
    const size_t logn = log2(n);
    // compared as an unsigned 32-bit power, as the templates expect
    const bool is_power = logn < 32 && n == size_t(1u << logn);
    if (!is_power) throw std::invalid_argument("libff::get_root_of_unity: expected n == (1u << logn)");
    if (logn > FieldT::s) throw std::invalid_argument("libff::get_root_of_unity: expected logn <= FieldT::s");
    FieldT omega = FieldT::root_of_unity;
    for (size_t i = FieldT::s; i > logn; --i) omega *= omega;
    return omega;
}

// Inverts every element of vec in place with one field inversion (Montgomery's trick).
// Every element must be non-zero.
template <typename FieldT>
void bn_batch_invert(std::vector<FieldT>& vec)
{
    std::vector<FieldT> prod;
    prod.reserve(vec.size());
    FieldT acc = FieldT::one();
    for (const auto& el : vec) {
        prod.emplace_back(acc);
        acc = acc * el;
    }
    acc = acc.inverse();
    for (long i = long(vec.size()) - 1; i >= 0; --i) {
        const FieldT old_el = vec[size_t(i)];
        vec[size_t(i)] = acc * prod[size_t(i)];
        acc = acc * old_el;
    }
}

template <typename FieldT>
void batch_invert(std::vector<FieldT>& vec)
{
    bn_batch_invert(vec);
}

}  // namespace libff
