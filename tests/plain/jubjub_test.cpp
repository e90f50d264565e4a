// Baby Jubjub out of circuit against the published multiples of the base point.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "circuit/plain/field_int.hpp"
#include "circuit/plain/jubjub.hpp"
#include "ethsnarks/utils/field_sqrt.hpp"
#include "snark/curve/mcl_bn128_init.hpp"

namespace oxel::plain {
namespace {

class JubjubTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { libff::init_mcl_bn128_params(); }

    // The vector file is reread on each call. A missing or malformed file makes parse throw, which
    // fails the test.
    static nlohmann::json vectors() {
        std::ifstream in(std::string(OXEL_VECTORS_DIR) + "/jubjub.json");
        return nlohmann::json::parse(in);
    }

    const JubjubCurve& curve = JubjubCurve::babyJubjub();
};

// The curve constants a, d, the base point, L, the curve order E and the field modulus are all
// compared as decimal strings.
TEST_F(JubjubTest, ParametersMatchTheVectors) {
    const auto v = vectors();
    EXPECT_EQ(curve.a(), field_from_decimal(v["params"]["a"].get<std::string>()));
    EXPECT_EQ(curve.d(), field_from_decimal(v["params"]["d"].get<std::string>()));
    EXPECT_EQ(to_decimal(curve.base().x), v["base_point_B"]["x"].get<std::string>());
    EXPECT_EQ(to_decimal(curve.base().y), v["base_point_B"]["y"].get<std::string>());
    EXPECT_EQ(curve.subgroupOrder().get_str(), v["params"]["subgroup_order_L"].get<std::string>());
    EXPECT_EQ(curve.curveOrder().get_str(), v["params"]["curve_order_E"].get<std::string>());
    EXPECT_EQ(field_modulus().get_str(), v["params"]["q"].get<std::string>());
}

TEST_F(JubjubTest, ReproducesEveryListedMultiple) {
    const auto v = vectors();
    for (const auto& multiple : v["multiples"]) {
        const std::string k = multiple["k"].get<std::string>();
        mpz_class scalar;
        // The vectors name two scalars symbolically. "L-1" and "L" are mapped to the subgroup
        // order; every other k is parsed as a decimal integer.
        if (k == "L-1")
            scalar = curve.subgroupOrder() - 1;
        else if (k == "L")
            scalar = curve.subgroupOrder();
        else
            scalar = mpz_class(k);
        const JubjubPoint p = curve.mul(curve.base(), scalar);
        // k is streamed into the failure message, so a mismatch names the multiple that failed.
        EXPECT_EQ(to_decimal(p.x), multiple["point"]["x"].get<std::string>()) << "k = " << k;
        EXPECT_EQ(to_decimal(p.y), multiple["point"]["y"].get<std::string>()) << "k = " << k;
    }
}

TEST_F(JubjubTest, GroupLaws) {
    const JubjubPoint b = curve.base();
    // 3B is built from a doubling then an addition, so the later mul checks agree with dbl and
    // add. For example, 5B must equal 3B + 2B.
    const JubjubPoint b2 = curve.dbl(b);
    const JubjubPoint b3 = curve.add(b2, b);
    EXPECT_TRUE(curve.isOnCurve(b3));
    EXPECT_EQ(curve.add(b, JubjubCurve::identity()), b);
    EXPECT_EQ(curve.add(b, JubjubCurve::negate(b)), JubjubCurve::identity());
    EXPECT_EQ(curve.mul(b, 5), curve.add(b3, b2));
    // A negative scalar must give the negation of the positive multiple, and scalar 0 the
    // identity.
    EXPECT_EQ(curve.mul(b, -3), JubjubCurve::negate(b3));
    EXPECT_EQ(curve.mul(b, 0), JubjubCurve::identity());
}

TEST_F(JubjubTest, OnCurveAndLowOrder) {
    const JubjubPoint b = curve.base();
    EXPECT_TRUE(curve.isOnCurve(b));
    EXPECT_FALSE(curve.isOnCurve({b.x, b.y + FieldT::one()}));
    // The base point is outside the small-order part, while the identity counts as low order.
    EXPECT_FALSE(curve.isLowOrder(b));
    EXPECT_TRUE(curve.isLowOrder(JubjubCurve::identity()));
    // (0, -1) has order 2; L * (a point of full order) has order dividing 8.
    const JubjubPoint orderTwo{FieldT::zero(), -FieldT::one()};
    EXPECT_TRUE(curve.isOnCurve(orderTwo));
    EXPECT_TRUE(curve.isLowOrder(orderTwo));
    const auto full = curve.fromY(FieldT(7));
    ASSERT_TRUE(full.has_value());
    // Multiplying by L removes the prime-order component. The result must stay on the curve and be
    // flagged low order even if it is the identity.
    const JubjubPoint small = curve.mul(*full, curve.subgroupOrder());
    EXPECT_TRUE(curve.isLowOrder(small));
    EXPECT_TRUE(curve.isOnCurve(small));
}

TEST_F(JubjubTest, AdditionOffTheCurveIsRejectedNotDivisionByZero) {
    // x1*x2*y1*y2*d = -1 makes the x denominator vanish.
    const FieldT x = (-curve.d()).inverse();
    EXPECT_THROW(curve.add({x, FieldT::one()}, {FieldT::one(), FieldT::one()}),
                 std::invalid_argument);
}

TEST_F(JubjubTest, FromYGivesTheLargerRootOrNothing) {
    const JubjubPoint b = curve.base();
    // The base's y must come back with the non-negative x root, which is either the base's x or
    // its negation.
    const auto p = curve.fromY(b.y);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(curve.isOnCurve(*p));
    EXPECT_FALSE(isNegative(p->x));
    EXPECT_TRUE(p->x == b.x || p->x == -b.x);

    // Find a y that belongs to no point; the search and the answer must end.
    int misses = 0;
    // The bounded range keeps the scan finite. fromY must return an empty result for a y with no
    // point instead of looping.
    for (long y = 2; y < 40; ++y)
        if (!curve.fromY(FieldT(y))) ++misses;
    EXPECT_GT(misses, 0);
}

TEST_F(JubjubTest, SquareRoots) {
    // Zero is its own root.
    EXPECT_EQ(*ethsnarks::field_sqrt(FieldT::zero()), FieldT::zero());
    for (long v : {1L, 4L, 9L, 12345L, 168700L}) {
        const FieldT square = FieldT(v) * FieldT(v);
        const auto root = ethsnarks::field_sqrt(square);
        ASSERT_TRUE(root.has_value());
        // field_sqrt may return either root, so only the square of the root is checked.
        EXPECT_EQ(*root * *root, square);
    }
    EXPECT_FALSE(ethsnarks::field_sqrt(FieldT(5)).has_value());  // the smallest non-residue
    EXPECT_FALSE(ethsnarks::is_square(FieldT(5)));
}

TEST_F(JubjubTest, FieldIntegerConversions) {
    const mpz_class r = field_modulus();
    // to_field reduces modulo r. r - 1 survives a round trip, r maps to zero, and -1 maps to the
    // field's negative one.
    EXPECT_EQ(to_integer(to_field(r - 1)), r - 1);
    EXPECT_EQ(to_field(r), FieldT::zero());
    EXPECT_EQ(to_field(-1), -FieldT::one());
    EXPECT_EQ(field_from_decimal("123456789"), FieldT(123456789));
    // A non-digit character and an empty string are both rejected with invalid_argument.
    EXPECT_THROW(field_from_decimal("12a"), std::invalid_argument);
    EXPECT_THROW(field_from_decimal(""), std::invalid_argument);
}

}  // namespace
}  // namespace oxel::plain
