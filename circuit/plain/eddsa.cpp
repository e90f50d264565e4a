/*
 * Derives Baby Jubjub EdDSA keys from seed text, and makes and checks signatures whose challenge
 * is a Poseidon hash. Secret keys and nonces come from SHA-512 digests read as little-endian
 * integers and reduced modulo the subgroup order L. Signing hashes the 32-byte little-endian key
 * and message together, so a given key and message always give the same nonce. Verification
 * rejects an R that is off the curve or of low order before comparing s*B with R + H*A, and it
 * turns an exception from point addition into a false result.
 */
#include "circuit/plain/eddsa.hpp"

#include <openssl/sha.h>

#include <array>
#include <stdexcept>

#include "circuit/plain/field_int.hpp"
#include "circuit/plain/poseidon_hashes.hpp"

namespace oxel::plain {
namespace {

// 32 bytes, least significant first.
std::array<unsigned char, 32> littleEndianBytes(const mpz_class& v) {
    // The array starts zero-filled and mpz_export writes only the bytes v needs, least significant
    // first, so the high bytes of a small value stay zero.
    std::array<unsigned char, 32> out{};
    size_t written = 0;
    mpz_export(out.data(), &written, -1, 1, 0, 0, v.get_mpz_t());
    if (written > out.size()) throw std::invalid_argument("integer wider than 256 bits");
    return out;
}

mpz_class littleEndianInteger(const unsigned char* bytes, size_t size) {
    mpz_class out;
    // Order -1 makes bytes[0] the least significant byte: {0x01, 0x02} gives 0x0201 = 513.
    mpz_import(out.get_mpz_t(), size, -1, 1, 0, 0, bytes);
    return out;
}

}  // namespace

mpz_class eddsaSecretFromSeed(const std::string& seed) {
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
    const mpz_class& order = JubjubCurve::babyJubjub().subgroupOrder();
    // Reducing mod L-1 and adding 1 puts the key in [1, L-1], never 0, which is exactly the range
    // eddsaSign accepts.
    return littleEndianInteger(digest, sizeof(digest)) % (order - 1) + 1;
}

JubjubPoint eddsaPublicKey(const mpz_class& secret) {
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    return curve.mul(curve.base(), secret);
}

EddsaSignature eddsaSign(const mpz_class& secret, const FieldT& message) {
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    const mpz_class& order = curve.subgroupOrder();
    if (secret <= 0 || secret >= order)
        throw std::invalid_argument("EdDSA secret key outside [1, L)");

    std::array<unsigned char, 64> seed{};
    const auto keyBytes = littleEndianBytes(secret);
    // to_integer yields a value below r, which fits 254 bits and so fits the 32 bytes.
    const auto messageBytes = littleEndianBytes(to_integer(message));
    std::copy(keyBytes.begin(), keyBytes.end(), seed.begin());
    std::copy(messageBytes.begin(), messageBytes.end(), seed.begin() + 32);
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(seed.data(), seed.size(), digest);
    const mpz_class nonce = littleEndianInteger(digest, sizeof(digest)) % order;

    // A is recomputed from the secret, so the challenge binds the same key eddsaPublicKey returns
    // for it.
    const JubjubPoint A = curve.mul(curve.base(), secret);
    const JubjubPoint R = curve.mul(curve.base(), nonce);
    const FieldT challenge = hashEddsaChallenge(R.x, R.y, A.x, A.y, message);
    // s is reduced mod L, and L < r, so to_field stores it without further reduction.
    const mpz_class s = (nonce + secret * to_integer(challenge)) % order;
    return {R, to_field(s)};
}

bool eddsaVerify(const JubjubPoint& publicKey, const FieldT& message, const EddsaSignature& sig) {
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    // R must be on the curve and must not be of low order; a low-order R would let a cofactor
    // component pass the equation.
    if (!curve.isOnCurve(sig.R) || curve.isLowOrder(sig.R)) return false;
    try {
        const FieldT challenge =
            hashEddsaChallenge(sig.R.x, sig.R.y, publicKey.x, publicKey.y, message);
        // s is used as its full canonical integer, so a value at or above L is not reduced first.
        const JubjubPoint lhs = curve.mul(curve.base(), to_integer(sig.s));
        const JubjubPoint rhs = curve.add(sig.R, curve.mul(publicKey, to_integer(challenge)));
        return lhs == rhs;
    } catch (const std::invalid_argument&) {
        return false;  // a public key off the curve
    }
}

}  // namespace oxel::plain
