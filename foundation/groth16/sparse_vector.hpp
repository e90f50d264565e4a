#pragma once
// A vector of group elements of which only some positions are stored:
// increasing indices, one value per index, and the full length (domain size).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libsnark {

template<typename T>
struct sparse_vector {
    std::vector<uint64_t> indices;
    std::vector<T> values;
    uint64_t domain_size_ = 0;

    sparse_vector() = default;
    // A dense vector: every position stored.
    explicit sparse_vector(std::vector<T>&& dense) : values(std::move(dense)), domain_size_(values.size())
    {
        indices.resize(values.size());
        for (size_t i = 0; i < indices.size(); ++i) {
            indices[i] = i;
        }
    }

    uint64_t domain_size() const { return domain_size_; }
    size_t size() const { return indices.size(); }
    bool empty() const { return indices.empty(); }
    bool is_valid() const;

    bool operator==(const sparse_vector& other) const
    {
        return domain_size_ == other.domain_size_ && indices == other.indices && values == other.values;
    }
};

template<typename T>
bool sparse_vector<T>::is_valid() const
{
    if (values.size() != indices.size() || indices.size() > domain_size_) {
        return false;
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] >= domain_size_ || (i > 0 && indices[i] <= indices[i - 1])) {
            return false;
        }
    }
    return true;
}

}  // namespace libsnark
