#pragma once
// The verification key's input commitments: a first element (the constant
// one's) plus one element per public input, kept as a sparse vector.

#include "groth16/sparse_vector.hpp"

namespace libsnark {

template<typename T>
struct accumulation_vector {
    T first;
    sparse_vector<T> rest;

    accumulation_vector() = default;
    accumulation_vector(const T& first, sparse_vector<T>&& rest) : first(first), rest(std::move(rest)) {}

    uint64_t domain_size() const { return rest.domain_size(); }
    size_t size() const { return rest.domain_size(); }

    bool operator==(const accumulation_vector& other) const { return first == other.first && rest == other.rest; }
};

}  // namespace libsnark
