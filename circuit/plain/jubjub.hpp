#pragma once
// Baby Jubjub, the twisted Edwards curve a*x^2 + y^2 = 1 + d*x^2*y^2 over the
// circuit field, in affine coordinates (identity (0, 1)), out of circuit.

#include <gmpxx.h>

#include <optional>

#include "snark/curve/field.hpp"

namespace oxel::plain {

struct JubjubPoint {
    FieldT x;
    FieldT y;

    bool operator==(const JubjubPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const JubjubPoint& o) const { return !(*this == o); }
};

class JubjubCurve {
public:
    // The ethsnarks parameter set: a = 168700, d = 168696, base point B of
    // prime order L, curve order E = 8 * L.
    static const JubjubCurve& babyJubjub();

    const FieldT& a() const { return a_; }
    const FieldT& d() const { return d_; }
    const JubjubPoint& base() const { return base_; }
    const mpz_class& subgroupOrder() const { return subgroupOrder_; }
    const mpz_class& curveOrder() const { return curveOrder_; }

    static JubjubPoint identity() { return {FieldT::zero(), FieldT::one()}; }
    static JubjubPoint negate(const JubjubPoint& p) { return {-p.x, p.y}; }

    bool isOnCurve(const JubjubPoint& p) const;
    // Order divides the cofactor 8: the x coordinate of 8P is 0.
    bool isLowOrder(const JubjubPoint& p) const;

    // Throws std::invalid_argument when a denominator vanishes (only possible
    // for points off the curve).
    JubjubPoint add(const JubjubPoint& p, const JubjubPoint& q) const;
    JubjubPoint dbl(const JubjubPoint& p) const { return add(p, p); }
    // k * p for any integer k (negative k multiplies the negated point).
    JubjubPoint mul(const JubjubPoint& p, const mpz_class& k) const;

    // x^2 for the curve point with this y: (y^2 - 1) / (d*y^2 - a).
    FieldT xSquaredFromY(const FieldT& y) const;
    // The point with this y whose x is the larger of the two roots (as
    // integers), or nothing when y is the y coordinate of no point.
    std::optional<JubjubPoint> fromY(const FieldT& y) const;

private:
    JubjubCurve();

    FieldT a_;
    FieldT d_;
    JubjubPoint base_;
    mpz_class subgroupOrder_;
    mpz_class curveOrder_;
};

// "Negative" as ethsnarks defines it: x < r - x as integers.
bool isNegative(const FieldT& x);

}  // namespace oxel::plain
