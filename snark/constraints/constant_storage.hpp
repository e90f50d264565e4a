#pragma once
// The process-wide table of distinct constraint coefficients.
//
// Light terms name coefficients by position. Readers on any thread look a
// position up without a lock while another thread may be appending, so
// entries never move: the table is a fixed array of chunks of doubling size,
// each allocated once and never reallocated. Appends (and the value index
// used to find existing entries) are serialised by one mutex.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace libsnark {

template <typename FieldT>
class ConstantStorage {
public:
    // Positions of the two values every table starts with.
    static constexpr std::uint32_t ONE_POSITION = 0;
    static constexpr std::uint32_t ZERO_POSITION = 1;

    // The one table of the process, created on first use (thread-safe) and
    // kept until the process ends.
    static ConstantStorage& getInstance() {
        static ConstantStorage* const instance = new ConstantStorage();
        return *instance;
    }

    ConstantStorage(const ConstantStorage&) = delete;
    ConstantStorage& operator=(const ConstantStorage&) = delete;

    // Lock-free read of a published position.
    const FieldT& operator[](const std::uint32_t position) const {
        const Slot slot = locate(position);
        return chunks[slot.chunk].load(std::memory_order_acquire)[slot.offset];
    }

    // Number of entries published so far.
    std::size_t size() const { return count.load(std::memory_order_acquire); }

    // A copy of the published entries, in position order (for writers of
    // whole constraint systems).
    std::vector<FieldT> snapshot() const {
        const std::size_t n = size();
        std::vector<FieldT> result;
        result.reserve(n);
        for (std::size_t i = 0; i < n; ++i) result.push_back((*this)[std::uint32_t(i)]);
        return result;
    }

    // Position of the value, appending it when the table does not hold it yet.
    std::uint32_t findOrAppend(const FieldT& value) {
        // Most coefficients of a circuit are one or zero: no lock for those.
        if (value == one_key_value) return ONE_POSITION;
        if (value.is_zero()) return ZERO_POSITION;
        const Key key = key_of(value);
        std::lock_guard<std::mutex> lock(mutex);
        auto found = positions.find(key);
        if (found != positions.end()) return found->second;
        const std::uint32_t position = append_locked(value);
        positions.emplace(key, position);
        return position;
    }

private:
    static constexpr unsigned FIRST_CHUNK_BITS = 10;
    // Chunk k holds 2^(FIRST_CHUNK_BITS + k) entries; 22 chunks cover 2^32 - 2^10 positions.
    static constexpr unsigned NUM_CHUNKS = 22;
    static constexpr std::size_t NUM_LIMBS = sizeof(FieldT().mont_repr.data) / sizeof(std::uint64_t);
    using Key = std::array<std::uint64_t, NUM_LIMBS>;

    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::uint64_t h = 0x9e3779b97f4a7c15ULL;
            for (std::uint64_t limb : key) h = (h ^ limb) * 0x100000001b3ULL + (h >> 29);
            return std::size_t(h);
        }
    };

    struct Slot {
        unsigned chunk;
        std::size_t offset;
    };

    ConstantStorage() : one_key_value(FieldT::one()) {
        for (auto& chunk : chunks) chunk.store(nullptr, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex);
        positions.emplace(key_of(FieldT::one()), append_locked(FieldT::one()));
        positions.emplace(key_of(FieldT::zero()), append_locked(FieldT::zero()));
    }

    static Key key_of(const FieldT& value) {
        Key key;
        std::memcpy(key.data(), value.mont_repr.data, sizeof(key));
        return key;
    }

    static Slot locate(const std::uint64_t position) {
        const std::uint64_t q = (position >> FIRST_CHUNK_BITS) + 1;
        const unsigned chunk = 63u - unsigned(__builtin_clzll(q));
        const std::uint64_t chunk_start = ((std::uint64_t(1) << chunk) - 1) << FIRST_CHUNK_BITS;
        return Slot{chunk, std::size_t(position - chunk_start)};
    }

    static std::size_t chunk_size(const unsigned chunk) { return std::size_t(1) << (FIRST_CHUNK_BITS + chunk); }

    std::uint32_t append_locked(const FieldT& value) {
        const std::uint64_t position = count.load(std::memory_order_relaxed);
        const Slot slot = locate(position);
        TCHECK(slot.chunk < NUM_CHUNKS) << "the coefficient table is full (" << position << " entries)";
        FieldT* chunk = chunks[slot.chunk].load(std::memory_order_relaxed);
        if (chunk == nullptr) {
            chunk = new FieldT[chunk_size(slot.chunk)];
            chunks[slot.chunk].store(chunk, std::memory_order_release);
        }
        chunk[slot.offset] = value;
        // Publish the entry only once it is fully written.
        count.store(position + 1, std::memory_order_release);
        return std::uint32_t(position);
    }

    const FieldT one_key_value;
    std::array<std::atomic<FieldT*>, NUM_CHUNKS> chunks;
    std::atomic<std::uint64_t> count{0};
    std::mutex mutex;
    std::unordered_map<Key, std::uint32_t, KeyHash> positions;
};

}  // namespace libsnark
