#pragma once
// One flag per point, packed 64 to a word; flags may be set from several
// threads at once (neighbouring ranges can share a word).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libff {

class density_flags {
public:
    density_flags() = default;
    explicit density_flags(size_t n) : size_(n), words_((n + 63) / 64, 0) {}

    size_t size() const { return size_; }
    void set(size_t i) { __atomic_fetch_or(&words_[i / 64], uint64_t(1) << (i % 64), __ATOMIC_RELAXED); }
    bool test(size_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
    size_t count() const
    {
        size_t total = 0;
        for (uint64_t word : words_) {
            total += static_cast<size_t>(__builtin_popcountll(word));
        }
        return total;
    }

private:
    size_t size_ = 0;
    std::vector<uint64_t> words_;
};

}  // namespace libff
