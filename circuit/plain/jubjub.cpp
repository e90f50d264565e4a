/*
 * Implements the Baby Jubjub group law in affine twisted Edwards coordinates over the circuit
 * field. A single lazily built instance holds the parameters. Addition uses the unified formula,
 * so doubling is a point added to itself, and scalar multiplication is left-to-right
 * double-and-add on top of it. A point is recovered from its y coordinate by a field square root,
 * choosing the root by the isNegative ordering.
 */
#include "circuit/plain/jubjub.hpp"

#include <stdexcept>

#include "circuit/plain/field_int.hpp"
#include "ethsnarks/utils/field_sqrt.hpp"

namespace oxel::plain {

JubjubCurve::JubjubCurve()
    : a_(168700),
      d_(168696),
      base_{field_from_decimal(
                "16540640123574156134436876038791482806971768689494387082833631921987005038935"),
            field_from_decimal(
                "20819045374670962167435360035096875258406992893633759881276124905556507972311")},
      subgroupOrder_(
          "2736030358979909402780800718157159386076813972158567259200215660948447373041"),
      curveOrder_(
          "21888242871839275222246405745257275088614511777268538073601725287587578984328") {}

const JubjubCurve& JubjubCurve::babyJubjub() {
    // A function-local static is built once, on the first call, and C++11 makes that
    // initialization thread-safe.
    static const JubjubCurve curve;
    return curve;
}

bool JubjubCurve::isOnCurve(const JubjubPoint& p) const {
    const FieldT xx = p.x * p.x;
    const FieldT yy = p.y * p.y;
    // The identity (0, 1) satisfies it: a*0 + 1 == 1 + d*0.
    return a_ * xx + yy == FieldT::one() + d_ * xx * yy;
}

bool JubjubCurve::isLowOrder(const JubjubPoint& p) const {
    // Multiplying by the cofactor 8 sends a point of order dividing 8 to the identity; x == 0 also
    // accepts (0, -1), the point of order 2.
    return dbl(dbl(dbl(p))).x.is_zero();
}

JubjubPoint JubjubCurve::add(const JubjubPoint& p, const JubjubPoint& q) const {
    const FieldT x1x2 = p.x * q.x;
    const FieldT y1y2 = p.y * q.y;
    const FieldT dxy = d_ * x1x2 * y1y2;
    const FieldT denX = FieldT::one() + dxy;
    const FieldT denY = FieldT::one() - dxy;
    // The denominators are 1 + d*x1*x2*y1*y2 and 1 - d*x1*x2*y1*y2.
    if (denX.is_zero() || denY.is_zero())
        throw std::invalid_argument("jubjub addition of points off the curve");
    return {(p.x * q.y + p.y * q.x) * denX.inverse(), (y1y2 - a_ * x1x2) * denY.inverse()};
}

JubjubPoint JubjubCurve::mul(const JubjubPoint& p, const mpz_class& k) const {
    // For k < 0, (-k) * (-p) equals k*p, since negating a point flips x.
    if (k < 0) return mul(negate(p), -k);
    JubjubPoint result = identity();
    const size_t bits = mpz_sizeinbase(k.get_mpz_t(), 2);
    // Most significant bit first. For k = 5 (101): p, then 2p, then 4p + p = 5p. For k = 0, one
    // clear bit leaves the identity.
    for (size_t i = bits; i-- > 0;) {
        result = dbl(result);
        if (mpz_tstbit(k.get_mpz_t(), i)) result = add(result, p);
    }
    return result;
}

FieldT JubjubCurve::xSquaredFromY(const FieldT& y) const {
    // From a*x^2 + y^2 = 1 + d*x^2*y^2 follows x^2*(d*y^2 - a) = y^2 - 1.
    const FieldT yy = y * y;
    // d*y^2 - a never vanishes: a/d is not a square.
    return (yy - FieldT::one()) * (d_ * yy - a_).inverse();
}

std::optional<JubjubPoint> JubjubCurve::fromY(const FieldT& y) const {
    // The result is empty when x^2 is not a square, that is, when y belongs to no curve point.
    const auto x = ethsnarks::field_sqrt(xSquaredFromY(y));
    if (!x) return std::nullopt;
    // When the root is "negative" (x < r - x), its negation is taken, so the larger integer root
    // is the one kept.
    return JubjubPoint{isNegative(*x) ? -*x : *x, y};
}

// The comparison uses canonical integers; zero gives 0 < 0 and so is not negative.
bool isNegative(const FieldT& x) { return to_integer(x) < to_integer(-x); }

}  // namespace oxel::plain
