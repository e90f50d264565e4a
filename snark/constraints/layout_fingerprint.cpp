/*
 * Digests a board's constraint layout or its full assignment with BLAKE2b-256 (32-byte digest),
 * returned as lowercase hex. Hasher feeds integers as little-endian bytes of a chosen width, field
 * elements as their integer limbs, and light linear combinations as a term count followed by each
 * term's index and coefficient. Each fingerprint function makes a fresh Hasher, puts its data in a
 * fixed order and calls hex() once at the end.
 */
#include "snark/constraints/layout_fingerprint.hpp"

#include <blake2.h>

#include <cstdint>
#include <vector>

#include "lib_utils/tarvik/utils/errors.hpp"

namespace oxel {
namespace {

class Hasher {
public:
    Hasher() { TCHECK_EQ(blake2b_init(&state_, kDigestBytes), 0) << "blake2b_init failed"; }

    // Writes the low `bytes` bytes of value, least significant first, so bytes must be at most 8;
    // put(0x0102, 4) feeds 02 01 00 00.
    void put(std::uint64_t value, unsigned bytes)
    {
        std::uint8_t buffer[8];
        for (unsigned i = 0; i < bytes; ++i) buffer[i] = std::uint8_t(value >> (8 * i));
        update(buffer, bytes);
    }

    void put(const FieldT& value)
    {
        // The integer form is hashed, not the Montgomery representation held in memory.
        const auto integer = value.as_bigint();
        for (const auto limb : integer.data) put(std::uint64_t(limb), 8);
    }

    void put(const libsnark::linear_combination_light<FieldT>& lc)
    {
        const auto& table = libsnark::ConstantStorage<FieldT>::getInstance();
        put(lc.terms.size(), 8);
        for (const libsnark::linear_term_light& term : lc.terms) {
            put(term.index, 4);
            // The coefficient value is hashed rather than its table position, because positions
            // follow the process-wide interning order and could differ between runs.
            put(table[term.coeff_index]);
        }
    }

    std::string hex()
    {
        std::uint8_t digest[kDigestBytes];
        // Finalises the state, so call hex() only once per Hasher.
        TCHECK_EQ(blake2b_final(&state_, digest, kDigestBytes), 0) << "blake2b_final failed";
        static const char* const kHex = "0123456789abcdef";
        std::string out;
        // High nibble first: the byte 0xa5 becomes "a5".
        for (const std::uint8_t byte : digest) {
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
        return out;
    }

private:
    static constexpr std::size_t kDigestBytes = 32;

    void update(const std::uint8_t* data, std::size_t size)
    {
        TCHECK_EQ(blake2b_update(&state_, data, size), 0) << "blake2b_update failed";
    }

    blake2b_state state_;
};

}  // namespace

std::string layoutFingerprint(const libsnark::protoboard<FieldT>& pb)
{
    Hasher hasher;
    hasher.put(pb.num_variables(), 8);
    hasher.put(pb.num_inputs(), 8);
    const auto& constraints = pb.constraint_system.constraints;
    hasher.put(constraints.size(), 8);
    for (const auto& constraint : constraints) {
        hasher.put(constraint->getA());
        hasher.put(constraint->getB());
        hasher.put(constraint->getC());
    }
    return hasher.hex();
}

std::string assignmentFingerprint(const libsnark::protoboard<FieldT>& pb)
{
    Hasher hasher;
    const auto& values = pb.full_variable_assignment();
    // values.size() also counts entry 0, the constant one.
    hasher.put(values.size(), 8);
    for (const FieldT& value : values) hasher.put(value);
    return hasher.hex();
}

}  // namespace oxel
