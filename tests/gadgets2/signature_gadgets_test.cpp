// EdDSA verification and public-key compression in the circuit, against
// signatures and keys made out of circuit.

#include "board_fixture.hpp"
#include "circuit/gadgets/constants_gadget.hpp"
#include "circuit/gadgets/signature_gadgets.hpp"
#include "circuit/plain/eddsa.hpp"
#include "circuit/plain/field_int.hpp"
#include "circuit/plain/poseidon_hashes.hpp"
#include "ethsnarks/utils/field_sqrt.hpp"

namespace gadgets2_test {
namespace {

using ethsnarks::VariableT;
using oxel::plain::JubjubCurve;
using oxel::plain::JubjubPoint;

// Fixture holding a signer key derived from a fixed seed and a fixed message, so each test signs
// reproducible data.
class SignatureTest : public BoardTest {
protected:
    struct Slot {
        VariableT keyX, keyY, message, required;
    };

    // One verifier on a fresh board; returns whether the board is satisfied.
    bool verifies(const JubjubPoint& key, const FieldT& message, const oxel::Signature& sig, long required,
                  FieldT* valid = nullptr) {
        // A fresh board per call keeps the verifiers of a test from sharing constraints.
        Board board;
        VariableT x, y, m, r;
        // All four variables are allocated with empty names.
        for (VariableT* v : {&x, &y, &m, &r}) v->allocate(board, "");
        board.val(x) = key.x;
        board.val(y) = key.y;
        board.val(m) = message;
        board.val(r) = FieldT(required);
        // The inputs are given values before constraints and witness are generated.
        oxel::SignatureVerifier verifier(board, params, ethsnarks::jubjub::VariablePointT(x, y), m, r, "sig");
        verifier.generate_r1cs_constraints();
        verifier.generate_r1cs_witness(sig);
        // The verifier's result is read after the witness, as the value 1 or 0 that it computed.
        if (valid) *valid = board.val(verifier.result());
        // Returns board satisfaction, not the result, so with required 0 a bad signature can still
        // return true.
        return board.is_satisfied();
    }

    // Repacks a plain signature into the circuit's Rx, Ry, s order.
    static oxel::Signature record(const oxel::plain::EddsaSignature& sig) { return {sig.R.x, sig.R.y, sig.s}; }

    ethsnarks::jubjub::Params params;
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
    const mpz_class secret = oxel::plain::eddsaSecretFromSeed("signer");
    const JubjubPoint key = oxel::plain::eddsaPublicKey(secret);
    const FieldT message = FieldT(987654321);
};

// A valid signature gives a result of 1 whether or not it is required.
TEST_F(SignatureTest, PlainSignatureVerifiesInTheCircuit) {
    const oxel::Signature sig = record(oxel::plain::eddsaSign(secret, message));
    FieldT valid;
    EXPECT_TRUE(verifies(key, message, sig, 1, &valid));
    EXPECT_EQ(valid, FieldT::one());
    EXPECT_TRUE(verifies(key, message, sig, 0, &valid));
    EXPECT_EQ(valid, FieldT::one());
}

// Each case alters one input: with required 1 the board is unsatisfied, and with required 0 it is
// satisfied, but the result is still 0.
TEST_F(SignatureTest, AnyChangeFailsWhenRequiredAndPassesWhenNot) {
    const oxel::Signature good = record(oxel::plain::eddsaSign(secret, message));
    // Adding the base point keeps the altered R on the curve, so its failure comes from the
    // verification equation.
    const JubjubPoint otherR = curve.add({good.Rx, good.Ry}, curve.base());
    struct Case {
        const char* name;
        JubjubPoint key;
        FieldT message;
        oxel::Signature sig;
    } cases[] = {
        {"message", key, message + FieldT::one(), good},
        {"R", key, message, {otherR.x, otherR.y, good.s}},
        {"s", key, message, {good.Rx, good.Ry, good.s + FieldT::one()}},
        {"key", curve.mul(key, 2), message, good},
    };
    for (const Case& c : cases) {
        FieldT valid;
        EXPECT_FALSE(verifies(c.key, c.message, c.sig, 1, &valid)) << c.name;
        EXPECT_EQ(valid, FieldT::zero()) << c.name;
        EXPECT_TRUE(verifies(c.key, c.message, c.sig, 0, &valid)) << c.name;
        EXPECT_EQ(valid, FieldT::zero()) << c.name;
    }
}

// Identity, the order-two point (0, −1), a point of cofactor order and an off-curve R are all
// rejected even when the signature is not required.
TEST_F(SignatureTest, RIsValidatedEvenWhenNotRequired) {
    const oxel::Signature good = record(oxel::plain::eddsaSign(secret, message));
    const JubjubPoint full = *curve.fromY(FieldT(7));
    // Multiplying by the subgroup order removes the prime-order part, leaving a point whose order
    // divides the cofactor.
    const JubjubPoint lowOrder = curve.mul(full, curve.subgroupOrder());
    for (const JubjubPoint& r : {JubjubCurve::identity(), JubjubPoint{FieldT::zero(), -FieldT::one()}, lowOrder,
                                 JubjubPoint{good.Rx, good.Ry + FieldT::one()}}) {
        EXPECT_FALSE(verifies(key, message, {r.x, r.y, good.s}, 0));
        EXPECT_FALSE(verifies(key, message, {r.x, r.y, good.s}, 1));
    }
}

// The default record satisfies the board only when not required, and its result is 0.
TEST_F(SignatureTest, DefaultSignaturePassesWhenNotRequired) {
    // The model's default: circomlib's Base8 as R, s = 0.
    const oxel::Signature dummy{
        FieldT("5299619240641551281634865583518297030282874472190772894086521144482721001553"),
        FieldT("16950150798460657717958625567821834550301663161624707787222815936182638968203"), FieldT::zero()};
    FieldT valid;
    EXPECT_TRUE(verifies(key, message, dummy, 0, &valid));
    EXPECT_EQ(valid, FieldT::zero());
    EXPECT_FALSE(verifies(key, message, dummy, 1));
    // An all-zero key with message 0 still satisfies when not required.
    EXPECT_TRUE(verifies(JubjubPoint{FieldT::zero(), FieldT::zero()}, FieldT::zero(), dummy, 0));
}

// required = 2 leaves the board unsatisfied even for a good signature, so required is constrained
// to be a bit.
TEST_F(SignatureTest, RequiredMustBeABit) {
    const oxel::Signature sig = record(oxel::plain::eddsaSign(secret, message));
    EXPECT_FALSE(verifies(key, message, sig, 2));
}

// The new variables are the master hasher's variables less five, plus 254 result bits; the
// constraints are the master's, plus 1, plus 254.
TEST_F(SignatureTest, ChallengeHashSizesAndBits) {
    ethsnarks::jubjub::VariablePointT R(pb, "R"), A(pb, "A");
    const VariableT m = variable(message);
    const JubjubPoint r = curve.mul(curve.base(), 5);
    pb.val(R.x) = r.x;
    pb.val(R.y) = r.y;
    pb.val(A.x) = key.x;
    pb.val(A.y) = key.y;
    const size_t vars = pb.num_variables();
    oxel::EdDSA_HashRAM_Poseidon_gadget hash(pb, R, A, m, "hash");
    const auto* master = oxel::HashEddsaChallenge::get_master();
    EXPECT_EQ(pb.num_variables() - vars, (master->board().num_variables() - 5) + 254);
    hash.generate_r1cs_constraints();
    EXPECT_EQ(pb.num_constraints(), master->board().num_constraints() + 1 + 254);
    hash.generate_r1cs_witness();
    const FieldT h = oxel::plain::hashEddsaChallenge(r.x, r.y, key.x, key.y, message);
    // Both the hasher output and the packed result bits must equal the out-of-circuit challenge.
    EXPECT_EQ(pb.val(hash.hasher.result()), h);
    EXPECT_EQ(hash.result().get_field_element_from_bits(pb), h);
    EXPECT_TRUE(pb.is_satisfied());
}

class CompressPublicKeyTest : public BoardTest {
protected:
    struct Outcome {
        bool satisfied;
        FieldT sign;
        FieldT y;  // packed back from the bits
    };

    // Constants get constraints and witness before the compression witness, and x and y are set
    // only after all constraints exist.
    Outcome compress(const FieldT& keyX, const FieldT& keyY) {
        Board board;
        oxel::Constants constants(board, "constants");
        VariableT x, y;
        x.allocate(board, "x");
        y.allocate(board, "y");
        oxel::CompressPublicKey compression(board, params, constants, x, y, "compress");
        constants.generate_r1cs_constraints();
        compression.generate_r1cs_constraints();
        constants.generate_r1cs_witness();
        board.val(x) = keyX;
        board.val(y) = keyY;
        compression.generate_r1cs_witness();
        // y is packed back from the compressed bits to check the round trip.
        return {board.is_satisfied(), board.val(compression.sign()),
                compression.result().get_field_element_from_bits(board)};
    }

    ethsnarks::jubjub::Params params;
    const JubjubCurve& curve = JubjubCurve::babyJubjub();
};

// For multiples of the base point, the key is tried with each x of the pair.
TEST_F(CompressPublicKeyTest, ValidKeysAndTheirSign) {
    for (long k : {1L, 2L, 77L, 123456789L}) {
        const JubjubPoint p = curve.mul(curve.base(), k);
        // Picks p.x when isNegative(p.x) holds, otherwise −p.x; the test expects sign 0 for that
        // choice and sign 1 for its negation.
        const FieldT small = oxel::plain::isNegative(p.x) ? p.x : -p.x;
        const Outcome low = compress(small, p.y);
        EXPECT_TRUE(low.satisfied) << k;
        EXPECT_EQ(low.sign, FieldT::zero()) << k;
        EXPECT_EQ(low.y, p.y) << k;
        const Outcome high = compress(-small, p.y);
        EXPECT_TRUE(high.satisfied) << k;
        EXPECT_EQ(high.sign, FieldT::one()) << k;
    }
}

// (0, 0) compresses with sign 0 and y 0, while the neutral point (0, 1) gives sign 1.
TEST_F(CompressPublicKeyTest, TheAbsentAndTheNeutralKey) {
    const Outcome absent = compress(FieldT::zero(), FieldT::zero());
    EXPECT_TRUE(absent.satisfied);
    EXPECT_EQ(absent.sign, FieldT::zero());
    EXPECT_EQ(absent.y, FieldT::zero());

    const Outcome neutral = compress(FieldT::zero(), FieldT::one());
    EXPECT_TRUE(neutral.satisfied);
    EXPECT_EQ(neutral.sign, FieldT::one());
}

// Both keys are rejected: one is a curve point with y = 0, and the other has x one above a valid
// root.
TEST_F(CompressPublicKeyTest, RejectedKeys) {
    // y = 0 with x = 1/sqrt(a): a true curve point, but y = 0 means no key.
    const FieldT x = *ethsnarks::field_sqrt(curve.a().inverse());
    EXPECT_TRUE(curve.isOnCurve({x, FieldT::zero()}));
    EXPECT_FALSE(compress(x, FieldT::zero()).satisfied);
    // x that is not a root for y.
    const JubjubPoint p = curve.mul(curve.base(), 9);
    EXPECT_FALSE(compress(p.x + FieldT::one(), p.y).satisfied);
}

// Finds the first y ≥ 2 for which fromY yields nothing.
TEST_F(CompressPublicKeyTest, YWithoutARootIsAnErrorNotALoop) {
    long y = 2;
    while (curve.fromY(FieldT(y))) ++y;
    // The witness generation throws std::runtime_error for that y instead of searching forever.
    EXPECT_THROW(compress(FieldT::zero(), FieldT(y)), std::runtime_error);
}

// The cases cover equality, the extremes 0 and r − 1, equal high parts with differing low bits,
// and values above 2^128.
TEST_F(CompressPublicKeyTest, LtFieldComparesCanonicalIntegers) {
    const mpz_class r = oxel::plain::field_modulus();
    const mpz_class low = mpz_class(1) << 100;  // same upper 127 bits, differing low halves
    struct Case {
        mpz_class a, b;
        bool lt;
    } cases[] = {
        {5, 5, false}, {0, r - 1, true}, {r - 1, 0, false}, {low + 3, low + 4, true}, {low + 4, low + 3, false},
        {mpz_class(1) << 200, (mpz_class(1) << 200) + 1, true}, {(mpz_class(1) << 130) + 5, mpz_class(1) << 130, false},
    };
    for (const Case& c : cases) {
        Board board;
        VariableT a, b;
        a.allocate(board, "a");
        b.allocate(board, "b");
        board.val(a) = oxel::plain::to_field(c.a);
        board.val(b) = oxel::plain::to_field(c.b);
        oxel::LtFieldGadget lt(board, a, b, "lt");
        lt.generate_r1cs_constraints();
        lt.generate_r1cs_witness();
        // The result is 1 exactly when a < b as canonical integers, and each board must still be
        // satisfied.
        EXPECT_EQ(board.val(lt.result()), c.lt ? FieldT::one() : FieldT::zero()) << c.a.get_str() << " < " << c.b.get_str();
        EXPECT_TRUE(board.is_satisfied());
    }
}

}  // namespace
}  // namespace gadgets2_test
