/*
 * Builds the EdDSA verification and public-key compression constraints over Baby Jubjub.
 * EdDSA_HashRAM_Poseidon_gadget hashes R, A and M and splits the hash into bits. EdDSA_Poseidon
 * feeds those bits to a scalar multiplication of A and compares s*B with R + H*A.
 * SignatureVerifier owns R and s, fills them from a Signature record and ties validity to
 * `required`. LtFieldGadget compares field elements by halves, and CompressPublicKey uses it to
 * choose between the two roots of the curve equation for a given y. In each gadget the witness
 * calls follow the order in which outputs feed later members' inputs.
 */
#include "circuit/gadgets/signature_gadgets.hpp"

#include "circuit/utils/utils.hpp"
#include "ethsnarks/utils/field_sqrt.hpp"
#include "ethsnarks/utils/make_variable.hpp"

namespace oxel {

using ethsnarks::make_variable;
using ethsnarks::jubjub::EdwardsPoint;
using ethsnarks::jubjub::Params;
using ethsnarks::jubjub::VariablePointT;

// The hash output is the packed side of hashBits, so the bits are allocated as the decomposition
// of that one variable.
EdDSA_HashRAM_Poseidon_gadget::EdDSA_HashRAM_Poseidon_gadget(ProtoboardT& pb, const VariablePointT& R,
                                                             const VariablePointT& A, const VariableT& M,
                                                             const std::string& prefix)
    : GadgetT(pb, prefix),
      hasher(pb, VariableArrayT{R.x, R.y, A.x, A.y, M}, FMT(prefix, ".hasher")),
      hashBits(pb, hasher.result(), FieldT::size_in_bits(), FMT(prefix, ".hashBits")) {}

void EdDSA_HashRAM_Poseidon_gadget::generate_r1cs_constraints() {
    hasher.generate_r1cs_constraints();
    hashBits.generate_r1cs_constraints(true);
}

// The hash must be computed first, because the bits are derived from the packed value the hasher
// has just written.
void EdDSA_HashRAM_Poseidon_gadget::generate_r1cs_witness() {
    hasher.generate_r1cs_witness();
    hashBits.generate_r1cs_witness_from_packed();
}

// B is a constant point, so s*B uses a fixed-base multiplication, while H*A needs the general
// scalar multiplication over the variable key A.
EdDSA_Poseidon::EdDSA_Poseidon(ProtoboardT& pb, const Params& params, const EdwardsPoint& B,
                               const VariablePointT& A, const VariablePointT& R, const VariableArrayT& s,
                               const VariableT& M, const std::string& prefix)
    : GadgetT(pb, prefix),
      validatorR(pb, params, R.x, R.y, ""),
      sTimesB(pb, params, B.x, B.y, s, ""),
      hashRAM(pb, R, A, M, ""),
      hTimesA(pb, params, A.x, A.y, hashRAM.result(), ""),
      rPlusHA(pb, params, R.x, R.y, hTimesA.result_x(), hTimesA.result_y(), ""),
      equalX(pb, sTimesB.result_x(), rPlusHA.result_x(), ".equalX"),
      equalY(pb, sTimesB.result_y(), rPlusHA.result_y(), ".equalY"),
      valid(pb, {equalX.result(), equalY.result()}, ".valid") {}

void EdDSA_Poseidon::generate_r1cs_constraints() {
    validatorR.generate_r1cs_constraints();
    sTimesB.generate_r1cs_constraints();
    hashRAM.generate_r1cs_constraints();
    hTimesA.generate_r1cs_constraints();
    rPlusHA.generate_r1cs_constraints();
    equalX.generate_r1cs_constraints();
    equalY.generate_r1cs_constraints();
    valid.generate_r1cs_constraints();
}

// Each step reads outputs of earlier ones: hTimesA needs the hash bits, rPlusHA needs H*A, and the
// two equality checks need both s*B and R + H*A.
void EdDSA_Poseidon::generate_r1cs_witness() {
    validatorR.generate_r1cs_witness();
    sTimesB.generate_r1cs_witness();
    hashRAM.generate_r1cs_witness();
    hTimesA.generate_r1cs_witness();
    rPlusHA.generate_r1cs_witness();
    equalX.generate_r1cs_witness();
    equalY.generate_r1cs_witness();
    valid.generate_r1cs_witness();
}

// The base point is the curve generator from params. R gets fresh variables, and s gets one
// variable per field bit, 254 in all.
SignatureVerifier::SignatureVerifier(ProtoboardT& pb, const Params& params, const VariablePointT& publicKey,
                                     const VariableT& message, const VariableT& required, const std::string& prefix)
    : GadgetT(pb, prefix),
      R(pb, FMT(prefix, ".R")),
      s(ethsnarks::make_var_array(pb, FieldT::size_in_bits(), FMT(prefix, ".s"))),
      eddsa(pb, params, EdwardsPoint(params.Gx, params.Gy), publicKey, R, s, message, FMT(prefix, ".eddsa")),
      requireValid(pb, required, eddsa.result(), FMT(prefix, ".requireValid")) {}

SignatureVerifier::SignatureVerifier(ProtoboardT& pb, const Params& params, const Constants& /*constants*/,
                                     const VariableT& publicKeyX, const VariableT& publicKeyY,
                                     const VariableT& message, const VariableT& required, const std::string& prefix)
    : SignatureVerifier(pb, params, VariablePointT(publicKeyX, publicKeyY), message, required, prefix) {}

void SignatureVerifier::generate_r1cs_constraints() {
    eddsa.generate_r1cs_constraints();
    requireValid.generate_r1cs_constraints();
}

// R and s are the only inputs set here. They must be written before eddsa reads them, and
// requireValid comes last, once valid is known.
void SignatureVerifier::generate_r1cs_witness(Signature sig) {
    pb.val(R.x) = sig.Rx;
    pb.val(R.y) = sig.Ry;
    s.fill_with_bits_of_field_element(pb, sig.s);
    eddsa.generate_r1cs_witness();
    requireValid.generate_r1cs_witness();
}

// The low half takes bits 0 to 126 and the high half bits 127 to 253, each packed into one value
// below 2^127. If the high halves are equal, lt takes the low comparison's result; otherwise the
// high comparison alone decides.
LtFieldGadget::LtFieldGadget(ProtoboardT& pb, const VariableT& A, const VariableT& B, const std::string& prefix)
    : GadgetT(pb, prefix),
      aBits(pb, A, ""),
      bBits(pb, B, ""),
      aLow(pb, subArray(aBits.result(), 0, 127), ""),
      aHigh(pb, subArray(aBits.result(), 127, 127), ""),
      bLow(pb, subArray(bBits.result(), 0, 127), ""),
      bHigh(pb, subArray(bBits.result(), 127, 127), ""),
      lowLeq(pb, aLow.packed, bLow.packed, 127, ""),
      highLeq(pb, aHigh.packed, bHigh.packed, 127, ""),
      lt(pb, highLeq.eq(), lowLeq.lt(), highLeq.lt(), "") {}

void LtFieldGadget::generate_r1cs_constraints() {
    aBits.generate_r1cs_constraints();
    bBits.generate_r1cs_constraints();
    // The halves' bits are already boolean through the strict decompositions.
    aLow.generate_r1cs_constraints(false);
    aHigh.generate_r1cs_constraints(false);
    bLow.generate_r1cs_constraints(false);
    bHigh.generate_r1cs_constraints(false);
    lowLeq.generate_r1cs_constraints();
    highLeq.generate_r1cs_constraints();
    lt.generate_r1cs_constraints(true);
}

void LtFieldGadget::generate_r1cs_witness() {
    aBits.generate_r1cs_witness();
    bBits.generate_r1cs_witness();
    aLow.generate_r1cs_witness();
    aHigh.generate_r1cs_witness();
    bLow.generate_r1cs_witness();
    bHigh.generate_r1cs_witness();
    lowLeq.generate_r1cs_witness();
    highLeq.generate_r1cs_witness();
    lt.generate_r1cs_witness();
}

// Solving the curve equation a*x^2 + y^2 = 1 + d*x^2*y^2 for x gives x^2 = (y^2 - 1) / (d*y^2 -
// a), and the chain yy, lhs, rhs, irhs, xx follows that formula. absX is the smaller of x and -x
// as integers, negAbsX is the other, and isNeg tells whether publicKeyX equals negAbsX.
CompressPublicKey::CompressPublicKey(ProtoboardT& pb, const Params& params, const Constants& constants,
                                     const VariableT& publicKeyX, const VariableT& publicKeyY,
                                     const std::string& prefix)
    : GadgetT(pb, prefix),
      params(params),
      constants(constants),
      publicKeyY(publicKeyY),
      yy(make_variable(pb, "")),
      lhs(make_variable(pb, "")),
      rhs(make_variable(pb, "")),
      irhs(make_variable(pb, "")),
      xx(make_variable(pb, "")),
      x(make_variable(pb, "")),
      negX(pb, constants.zero, x, ""),
      xIsSmaller(pb, x, negX.result(), ""),
      absX(pb, xIsSmaller.result(), x, negX.result(), ""),
      negAbsX(pb, constants.zero, absX.result(), ""),
      isNeg(pb, negAbsX.result(), publicKeyX, ""),
      chosenX(pb, isNeg.result(), negAbsX.result(), absX.result(), ""),
      yIsZero(pb, publicKeyY, constants.zero, ""),
      finalX(pb, yIsZero.result(), constants.zero, chosenX.result(), ""),
      requireX(pb, publicKeyX, finalX.result(), ""),
      yBits(pb, publicKeyY, "") {}

void CompressPublicKey::generate_r1cs_constraints() {
    pb.add_r1cs_constraint(ConstraintT(publicKeyY, publicKeyY, yy), "yy");
    pb.add_r1cs_constraint(ConstraintT(yy - FieldT::one(), FieldT::one(), lhs), "lhs");
    pb.add_r1cs_constraint(ConstraintT(params.d * yy - params.a, FieldT::one(), rhs), "rhs");
    // rhs * irhs = 1 has no solution when rhs is 0, so a y with d*y^2 = a cannot be proven.
    pb.add_r1cs_constraint(ConstraintT(rhs, irhs, FieldT::one()), "irhs");
    pb.add_r1cs_constraint(ConstraintT(lhs, irhs, xx), "xx");
    // Any root of xx satisfies this. Which root the witness picks does not matter, because absX
    // and negAbsX are derived from it either way.
    pb.add_r1cs_constraint(ConstraintT(x, x, xx), "x");
    negX.generate_r1cs_constraints();
    xIsSmaller.generate_r1cs_constraints();
    absX.generate_r1cs_constraints(true);
    negAbsX.generate_r1cs_constraints();
    isNeg.generate_r1cs_constraints();
    chosenX.generate_r1cs_constraints(true);
    yIsZero.generate_r1cs_constraints();
    // With y = 0 the expected x is 0 whatever root xx has, so finalX overrides chosenX and
    // requireX pins publicKeyX to it.
    finalX.generate_r1cs_constraints(true);
    requireX.generate_r1cs_constraints();
    yBits.generate_r1cs_constraints();
}

void CompressPublicKey::generate_r1cs_witness() {
    pb.val(yy) = pb.val(publicKeyY).squared();
    pb.val(lhs) = pb.val(yy) - FieldT::one();
    pb.val(rhs) = params.d * pb.val(yy) - params.a;
    pb.val(irhs) = pb.val(rhs).inverse();
    pb.val(xx) = pb.val(lhs) * pb.val(irhs);
    // The search ends for every value: a non-square is reported, never looped on.
    const auto root = ethsnarks::field_sqrt(pb.val(xx));
    // A non-square leaves x at zero, so the later gadgets still get a value to work with.
    pb.val(x) = root ? *root : FieldT::zero();
    TVALIDATE(root.has_value()) << "publicKeyY is the y coordinate of no curve point";
    negX.generate_r1cs_witness();
    xIsSmaller.generate_r1cs_witness();
    absX.generate_r1cs_witness();
    negAbsX.generate_r1cs_witness();
    isNeg.generate_r1cs_witness();
    chosenX.generate_r1cs_witness();
    yIsZero.generate_r1cs_witness();
    finalX.generate_r1cs_witness();
    yBits.generate_r1cs_witness();
}

}  // namespace oxel
