// EdDSA-Poseidon out of circuit: sign, verify, and the ways a signature fails.

#include <gtest/gtest.h>

#include "circuit/plain/eddsa.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel::plain {
namespace {

// Each test signs with a secret derived from the seed "alice" and a fixed message.
class EddsaTest : public ::testing::Test {
protected:
    // mcl parameters must be initialised before FieldT arithmetic is used.
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }

    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    const mpz_class secret = eddsaSecretFromSeed("alice");
    const JubjubPoint publicKey = eddsaPublicKey(secret);
    const FieldT message = FieldT(424242);
};

TEST_F(EddsaTest, SignatureVerifiesAndSatisfiesTheEquation) {
    const EddsaSignature sig = eddsaSign(secret, message);
    EXPECT_TRUE(eddsaVerify(publicKey, message, sig));
    const FieldT h = hashEddsaChallenge(sig.R.x, sig.R.y, publicKey.x, publicKey.y, message);
    // This checks the verification equation directly: s*B == R + h*A. Here h is the Poseidon
    // challenge over R, the public key A and the message.
    EXPECT_EQ(curve.mul(curve.base(), to_integer(sig.s)),
              curve.add(sig.R, curve.mul(publicKey, to_integer(h))));
    // s is expected to be reduced below the subgroup order L.
    EXPECT_LT(to_integer(sig.s), curve.subgroupOrder());
}

TEST_F(EddsaTest, SigningIsDeterministic) {
    const EddsaSignature a = eddsaSign(secret, message);
    const EddsaSignature b = eddsaSign(secret, message);
    EXPECT_EQ(a.R, b.R);
    EXPECT_EQ(a.s, b.s);
    // The nonce point depends on the message, so signing message + 1 gives a different R.
    EXPECT_NE(eddsaSign(secret, message + FieldT::one()).R, a.R);
}

TEST_F(EddsaTest, AnyChangeBreaksTheSignature) {
    const EddsaSignature sig = eddsaSign(secret, message);
    EXPECT_FALSE(eddsaVerify(publicKey, message + FieldT::one(), sig));
    // secret + 1 yields a different public key, which must not accept the signature.
    EXPECT_FALSE(eddsaVerify(eddsaPublicKey(secret + 1), message, sig));
    EXPECT_FALSE(eddsaVerify(publicKey, message, {sig.R, sig.s + FieldT::one()}));
    // R + B is still a curve point, so this fails on the equation, not on a point check.
    EXPECT_FALSE(eddsaVerify(publicKey, message, {curve.add(sig.R, curve.base()), sig.s}));
}

TEST_F(EddsaTest, LowOrderOrOffCurveRIsRejected) {
    const EddsaSignature sig = eddsaSign(secret, message);
    // The identity is a low-order R; the next line moves R off the curve by adding one to y.
    EXPECT_FALSE(eddsaVerify(publicKey, message, {JubjubCurve::identity(), sig.s}));
    EXPECT_FALSE(eddsaVerify(publicKey, message, {{sig.R.x, sig.R.y + FieldT::one()}, sig.s}));
}

TEST_F(EddsaTest, SecretKeyRange) {
    // Both 0 and L are refused, so accepted secrets lie in 1 to L-1.
    EXPECT_THROW(eddsaSign(0, message), std::invalid_argument);
    EXPECT_THROW(eddsaSign(curve.subgroupOrder(), message), std::invalid_argument);
    // Even the empty seed must derive a secret inside that range.
    const mpz_class k = eddsaSecretFromSeed("");
    EXPECT_GT(k, 0);
    EXPECT_LT(k, curve.subgroupOrder());
}

}  // namespace
}  // namespace oxel::plain
