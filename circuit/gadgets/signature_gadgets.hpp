#pragma once
// EdDSA over Baby Jubjub with a Poseidon challenge, and the compression of a
// public key to the bits of its y coordinate and a sign flag.

#include <string>

#include "circuit/gadgets/arithmetic_gadgets.hpp"
#include "circuit/gadgets/comparison_gadgets.hpp"
#include "circuit/gadgets/logic_gadgets.hpp"
#include "circuit/gadgets/requirement_gadgets.hpp"
#include "circuit/gadgets/selection_gadgets.hpp"
#include "circuit/gadgets/witness_records.hpp"
#include "ethsnarks/gadgets/field2bits_strict.hpp"
#include "ethsnarks/jubjub/fixed_base_mul.hpp"
#include "ethsnarks/jubjub/point.hpp"
#include "ethsnarks/jubjub/scalarmult.hpp"
#include "ethsnarks/jubjub/validator.hpp"
#include "snark/poseidon/poseidon.hpp"

namespace oxel {

using HashEddsaChallenge = ethsnarks::Poseidon_gadget_T<6, 1, 6, 52, 5, 1, true>;

// H = Poseidon(R.x, R.y, A.x, A.y, M) and its 254 bits, least significant
// first (the plain packing, not the strict decomposition).
class EdDSA_HashRAM_Poseidon_gadget : public GadgetT {
public:
    HashEddsaChallenge hasher;
    libsnark::dual_variable_gadget<FieldT> hashBits;

    EdDSA_HashRAM_Poseidon_gadget(ProtoboardT& pb, const ethsnarks::jubjub::VariablePointT& R,
                                  const ethsnarks::jubjub::VariablePointT& A, const VariableT& M,
                                  const std::string& prefix);

    const VariableArrayT& result() const { return hashBits.bits; }

    // adds the hash, then 1 * (sum h_i * 2^i) = H, then h_i boolean for each i
    void generate_r1cs_constraints();
    // R, A and M must hold their values.
    void generate_r1cs_witness();
};

// valid = (s*B == R + H*A), with R a curve point of large order. valid is
// not forced to 1.
class EdDSA_Poseidon : public GadgetT {
public:
    ethsnarks::jubjub::PointValidator validatorR;
    ethsnarks::jubjub::fixed_base_mul sTimesB;
    EdDSA_HashRAM_Poseidon_gadget hashRAM;
    ethsnarks::jubjub::ScalarMult hTimesA;
    ethsnarks::jubjub::PointAdder rPlusHA;
    EqualGadget equalX;
    EqualGadget equalY;
    AndGadget valid;

    // Note the order: the public key A comes before R.
    EdDSA_Poseidon(ProtoboardT& pb, const ethsnarks::jubjub::Params& params,
                   const ethsnarks::jubjub::EdwardsPoint& B, const ethsnarks::jubjub::VariablePointT& A,
                   const ethsnarks::jubjub::VariablePointT& R, const VariableArrayT& s, const VariableT& M,
                   const std::string& prefix);

    const VariableT& result() const { return valid.result(); }

    // adds the members' constraints in member order
    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

// Holds R and the bits of s, and requires the signature to verify when
// `required` is 1.
class SignatureVerifier : public GadgetT {
public:
    const ethsnarks::jubjub::VariablePointT R;
    VariableArrayT s;  // 254 bits, least significant first
    EdDSA_Poseidon eddsa;
    IfThenRequireGadget requireValid;

    SignatureVerifier(ProtoboardT& pb, const ethsnarks::jubjub::Params& params,
                      const ethsnarks::jubjub::VariablePointT& publicKey, const VariableT& message,
                      const VariableT& required, const std::string& prefix);
    // The same with the key as two variables; the constants are not needed.
    SignatureVerifier(ProtoboardT& pb, const ethsnarks::jubjub::Params& params, const Constants& constants,
                      const VariableT& publicKeyX, const VariableT& publicKeyY, const VariableT& message,
                      const VariableT& required, const std::string& prefix);

    const VariableT& result() const { return eddsa.result(); }

    // adds the verification, then: required => valid
    void generate_r1cs_constraints();
    // The key, the message and `required` must hold their values.
    void generate_r1cs_witness(Signature sig);
};

// result = (A < B) for the canonical integers of two field elements, by
// their strict 254-bit decompositions split into two 127-bit halves.
class LtFieldGadget : public GadgetT {
public:
    ethsnarks::field2bits_strict aBits;
    ethsnarks::field2bits_strict bBits;
    DualVariableGadget aLow;
    DualVariableGadget aHigh;
    DualVariableGadget bLow;
    DualVariableGadget bHigh;
    LeqGadget lowLeq;
    LeqGadget highLeq;
    TernaryGadget lt;  // high halves equal ? low lt : high lt

    LtFieldGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, const std::string& prefix);

    const VariableT& result() const { return lt.result(); }

    void generate_r1cs_constraints();
    void generate_r1cs_witness();
};

// Proves (publicKeyX, publicKeyY) lies on the curve and yields its compressed
// form: the 254 bits of publicKeyY and a flag that is 1 when publicKeyX is the
// larger root. publicKeyY = 0 (no key) forces publicKeyX = 0.
class CompressPublicKey : public GadgetT {
public:
    const ethsnarks::jubjub::Params& params;
    const Constants& constants;
    const VariableT publicKeyY;

    // Allocated in this order.
    const VariableT yy;    // y^2
    const VariableT lhs;   // y^2 - 1
    const VariableT rhs;   // d*y^2 - a
    const VariableT irhs;  // 1 / rhs
    const VariableT xx;    // lhs / rhs
    const VariableT x;     // a root of xx

    UnsafeSubGadget negX;
    LtFieldGadget xIsSmaller;
    TernaryGadget absX;
    UnsafeSubGadget negAbsX;
    EqualGadget isNeg;
    TernaryGadget chosenX;
    EqualGadget yIsZero;
    TernaryGadget finalX;
    RequireEqualGadget requireX;
    ethsnarks::field2bits_strict yBits;

    CompressPublicKey(ProtoboardT& pb, const ethsnarks::jubjub::Params& params, const Constants& constants,
                      const VariableT& publicKeyX, const VariableT& publicKeyY, const std::string& prefix);

    // The sign flag and the bits of publicKeyY (least significant first).
    const VariableT& sign() const { return isNeg.result(); }
    const VariableArrayT& result() const { return yBits.result(); }

    void generate_r1cs_constraints();
    // publicKeyX, publicKeyY and the constants must hold their values.
    // Validate: publicKeyY is the y coordinate of a curve point.
    void generate_r1cs_witness();
};

}  // namespace oxel
