#pragma once
// EdDSA over Baby Jubjub with a Poseidon challenge, out of circuit:
// H = Poseidon(R.x, R.y, A.x, A.y, M), valid when s*B == R + H*A.

#include <gmpxx.h>

#include <string>

#include "circuit/plain/jubjub.hpp"

namespace oxel::plain {

struct EddsaSignature {
    JubjubPoint R;
    FieldT s;
};

// A secret key in [1, L) derived from a seed text (SHA-512 of the seed mod L).
mpz_class eddsaSecretFromSeed(const std::string& seed);

// A = k * B.
JubjubPoint eddsaPublicKey(const mpz_class& secret);

// Deterministic signature: nonce = SHA-512(k as 32 bytes LE || M as 32 bytes LE)
// read little-endian mod L, R = nonce * B, s = (nonce + k * H) mod L.
// Throws std::invalid_argument unless 0 < secret < L.
EddsaSignature eddsaSign(const mpz_class& secret, const FieldT& message);

// s*B == R + H*A with R on the curve and not of low order, as the circuit checks.
bool eddsaVerify(const JubjubPoint& publicKey, const FieldT& message, const EddsaSignature& sig);

}  // namespace oxel::plain
