/*
 * Derives Poseidon constants from seed strings. poseidon_chain hashes the seed with BLAKE2b to 32
 * bytes, rehashes each digest to get the next value, and reduces every digest mod r through
 * from_little_endian. poseidon_params builds the round constants and a Cauchy matrix from two such
 * chains. It caches them per (t, nRoundsF, nRoundsP) under a mutex and returns a reference into
 * that cache.
 */
#include "snark/poseidon/poseidon_params.hpp"

#include <blake2.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "lib_utils/tarvik/utils/logging.hpp"

namespace ethsnarks {

namespace {

constexpr std::size_t DIGEST_BYTES = 32;  // (254 + 2) / 8

// A 256-bit little-endian integer reduced mod r, by Horner's rule on 32-bit words.
FieldT from_little_endian(const std::uint8_t* bytes) {
    // Horner's rule runs from word 7, the most significant, down to word 0, so value = sum of w_k
    // * 2^(32k) mod r. For example, bytes[0] = 1 with every other byte zero gives 1.
    const FieldT base(long(1) << 32);
    FieldT value = FieldT::zero();
    for (int word = 7; word >= 0; --word) {
        std::uint32_t w = 0;
        // Byte 4k+3 is shifted in first, so byte 4k ends up as the least significant byte of word
        // k.
        for (int b = 3; b >= 0; --b) w = (w << 8) | bytes[word * 4 + b];
        value = value * base + FieldT(long(w));
    }
    return value;
}

}  // namespace

std::vector<FieldT> poseidon_chain(const std::string& seed, std::size_t count) {
    std::vector<FieldT> result;
    result.reserve(count);
    std::uint8_t digest[DIGEST_BYTES];
    // The first value, h_0, is the seed's digest used unchanged; later values each rehash the
    // previous digest. With count == 0 the seed is still hashed once, but the result is empty.
    TCHECK_EQ(blake2b(digest, seed.data(), nullptr, DIGEST_BYTES, seed.size(), 0), 0) << "blake2b failed";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            std::uint8_t next[DIGEST_BYTES];
            TCHECK_EQ(blake2b(next, digest, nullptr, DIGEST_BYTES, DIGEST_BYTES, 0), 0) << "blake2b failed";
            std::copy(next, next + DIGEST_BYTES, digest);
        }
        result.push_back(from_little_endian(digest));
    }
    return result;
}

const PoseidonConstants& poseidon_params(unsigned t, unsigned nRoundsF, unsigned nRoundsP) {
    TCHECK_GT(t, 0u) << "Poseidon state width";
    static std::mutex mutex;
    static std::map<std::tuple<unsigned, unsigned, unsigned>, PoseidonConstants> cache;  // nodes never move
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find({t, nRoundsF, nRoundsP});
    // A hit returns the stored constants without hashing again, and does so while the lock is
    // still held.
    if (found != cache.end()) return found->second;

    PoseidonConstants constants;
    // Gives one constant per round (F + P in all), whatever t is.
    constants.C = poseidon_chain("poseidon_constants", nRoundsF + nRoundsP);
    // From the 2t values, the first t serve as c[i] and the last t as c[t + j].
    const std::vector<FieldT> c = poseidon_chain("poseidon_matrix_0000", 2 * t);
    constants.M.reserve(t * t);
    for (unsigned i = 0; i < t; ++i)
        for (unsigned j = 0; j < t; ++j) constants.M.push_back((c[i] - c[t + j]).inverse());
    // The insert happens under the same lock. std::map nodes stay put when other keys are
    // inserted, so references returned earlier remain valid.
    return cache.emplace(std::make_tuple(t, nRoundsF, nRoundsP), std::move(constants)).first->second;
}

}  // namespace ethsnarks
