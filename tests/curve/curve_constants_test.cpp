// Every compiled constant of the fields and the curve, against its derivation
// from the BN parameter u with plain GMP integers: the derivations use no code
// of the curve module (a small Fq2 and affine point arithmetic live here).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snark/curve/bn_glv.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace {

using libff::bigint;
using libff::mcl_bn128_Fq;
using libff::mcl_bn128_Fq2;
using libff::mcl_bn128_Fr;
namespace detail = libff::bn254_detail;

// ---- first principles ----

const mpz_class bn_u("4965661367192848881");
// q_int and r_int differ only in the u^2 coefficient (24 against 18), so q - r = 6u^2. Because
// 6u^2 < r, this also gives q mod r = 6u^2, which is the lambda_g2 value checked in the properties
// test.
const mpz_class q_int = 36 * bn_u * bn_u * bn_u * bn_u + 36 * bn_u * bn_u * bn_u + 24 * bn_u * bn_u + 6 * bn_u + 1;
const mpz_class r_int = 36 * bn_u * bn_u * bn_u * bn_u + 36 * bn_u * bn_u * bn_u + 18 * bn_u * bn_u + 6 * bn_u + 1;
// two_256 is R, the Montgomery radix of the four-limb fields. montgomery(), Rsquared (R^2 mod p)
// and Rcubed (R^3 mod p) are all derived from it.
const mpz_class two_256 = mpz_class(1) << 256;

// mpz_fdiv_r takes the floor, so the result lies in [0, p) even for negative x. For example
// mod(-1, 7) = 6, whereas % on mpz_class truncates and gives -1. F2 subtraction and the negation
// in inverse() rely on this.
mpz_class mod(const mpz_class& x, const mpz_class& p)
{
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), x.get_mpz_t(), p.get_mpz_t());
    return r;
}

// Computes b^e mod p. It is used for the Euler criterion (b^((p-1)/2) = p - 1 marks a non-residue)
// and for the power g^t that gives root_of_unity.
mpz_class pow_mod(const mpz_class& b, const mpz_class& e, const mpz_class& p)
{
    mpz_class r;
    mpz_powm(r.get_mpz_t(), b.get_mpz_t(), e.get_mpz_t(), p.get_mpz_t());
    return r;
}

// The flag returned by mpz_invert is not read, so x must be invertible modulo p. The callers here
// pass a nonzero field value, or the odd modulus against 2^64.
mpz_class inverse_mod(const mpz_class& x, const mpz_class& p)
{
    mpz_class r;
    mpz_invert(r.get_mpz_t(), x.get_mpz_t(), p.get_mpz_t());
    return r;
}

// The Montgomery form x 2^256 mod p (what a field element stores).
mpz_class montgomery(const mpz_class& x, const mpz_class& p) { return mod(x * two_256, p); }

// mpz_scan1 from bit 0 gives the index of the lowest set bit, which is s in x = 2^s t with t odd.
// For 112 = 2^4 * 7 it returns 4. The input must be nonzero.
unsigned long two_adicity(const mpz_class& x) { return mpz_scan1(x.get_mpz_t(), 0); }

// Fq2 = Fq[i] / (i^2 + 1).
struct F2 {
    // a is the rational part and b is the coefficient of i. Both are kept reduced into [0, q) by
    // f2, so operator== on the raw integers is field equality.
    mpz_class a, b;
    bool operator==(const F2& o) const { return a == o.a && b == o.b; }
};
// Every operator below builds its result through f2. That reduction keeps the components
// canonical, which the equality tests in add() and on_curve() depend on.
F2 f2(const mpz_class& a, const mpz_class& b = 0) { return {mod(a, q_int), mod(b, q_int)}; }
F2 operator+(const F2& x, const F2& y) { return f2(x.a + y.a, x.b + y.b); }
F2 operator-(const F2& x, const F2& y) { return f2(x.a - y.a, x.b - y.b); }
// This uses i^2 = -1: (a + bi)(c + di) = (ac - bd) + (ad + bc)i.
F2 operator*(const F2& x, const F2& y) { return f2(x.a * y.a - x.b * y.b, x.a * y.b + x.b * y.a); }
F2 inverse(const F2& x)
{
    // 1/(a + bi) = (a - bi)/(a^2 + b^2). The norm is nonzero for nonzero x because q = 3 mod 4 (u
    // is odd), so -1 is not a square in Fq.
    const mpz_class n = inverse_mod(mod(x.a * x.a + x.b * x.b, q_int), q_int);
    return f2(x.a * n, -x.b * n);
}
// This is left-to-right square-and-multiply over the bits of e. For e = 5 (binary 101): r = 1
// gives x, then x^2, then x^4 * x = x^5. For e = 0, mpz_sizeinbase reports one bit, which is
// clear, so the result is 1.
F2 power(const F2& x, const mpz_class& e)
{
    F2 r = f2(1);
    for (long i = long(mpz_sizeinbase(e.get_mpz_t(), 2)) - 1; i >= 0; --i) {
        r = r * r;
        if (mpz_tstbit(e.get_mpz_t(), mp_bitcnt_t(i))) r = r * x;
    }
    return r;
}
// xi = 9 + i is the element from which the twist coefficient (3/xi) and every Frobenius and twist
// constant below are raised.
const F2 xi = f2(9, 1);

// Affine points of y^2 = x^3 + b over Fq2 (G1 uses the Fq part only).
struct Affine {
    F2 x, y;
    // When infinity is set, x and y carry no meaning.
    bool infinity = false;
};
// Chord-and-tangent addition in affine coordinates. Equal x with y1 + y2 = 0 gives infinity, which
// also covers doubling a point with y = 0. Otherwise equal x means P == Q, and the tangent slope
// is 3x^2/(2y), with no a-term since the curve is y^2 = x^3 + b.
Affine add(const Affine& P, const Affine& Q)
{
    if (P.infinity) return Q;
    if (Q.infinity) return P;
    F2 slope;
    if (P.x == Q.x) {
        if ((P.y + Q.y) == f2(0)) return {f2(0), f2(0), true};
        slope = f2(3) * P.x * P.x * inverse(f2(2) * P.y);
    } else {
        slope = (Q.y - P.y) * inverse(Q.x - P.x);
    }
    // The result is x3 = s^2 - x1 - x2 and y3 = s(x1 - x3) - y1.
    const F2 x3 = slope * slope - P.x - Q.x;
    return {x3, slope * (P.x - x3) - P.y, false};
}
// Left-to-right double-and-add starting from infinity, so k = 0 returns infinity. Calling it with
// k = r tests membership in the order-r subgroup.
Affine multiple(const Affine& P, const mpz_class& k)
{
    Affine r{f2(0), f2(0), true};
    for (long i = long(mpz_sizeinbase(k.get_mpz_t(), 2)) - 1; i >= 0; --i) {
        r = add(r, r);
        if (mpz_tstbit(k.get_mpz_t(), mp_bitcnt_t(i))) r = add(r, P);
    }
    return r;
}
// For G1 points the i-parts are zero, so this reduces to the Fq check y^2 = x^3 + b.
bool on_curve(const Affine& P, const F2& b) { return P.infinity || P.y * P.y == P.x * P.x * P.x + b; }

// (1, 2) lies on y^2 = x^3 + 3, since 2^2 = 1 + 3.
const Affine g1_generator{f2(1), f2(2), false};
// The properties test checks this point against the twist equation and checks that r times it is
// infinity.
const Affine g2_generator{
    f2(mpz_class("10857046999023057135944570762232829481370756359578518086990519993285655852781"),
       mpz_class("11559732032986387107991004021392285783925812861821192530917403151452391805634")),
    f2(mpz_class("8495653923123431417604973247489272438418190587263600148770280649306958101930"),
       mpz_class("4082367875863433681332203403145435568316851327593401208105741076214120093531")),
    false};

// The endomorphism scalars: lambda^2 + lambda + 1 = 0 mod r on G1, and q mod r
// (= 6u^2) for the twisted Frobenius on G2.
const mpz_class lambda_g1 = 36 * bn_u * bn_u * bn_u + 18 * bn_u * bn_u + 6 * bn_u + 1;
// This equals q - r, the scalar by which the twisted Frobenius acts on G2.
const mpz_class lambda_g2 = 6 * bn_u * bn_u;

// Short basis (a_i, b_i), a_i + b_i lambda = 0 mod r, by the extended Euclidean
// algorithm on (r, lambda), and the rounding constants of the split.
struct Lattice {
    // (a1, b1) and (a2, b2) are the two basis vectors. g1 and g2 are b2 * 2^256 / det and -b1 *
    // 2^256 / det, truncated toward zero, and are compared with the compiled g1/g2 together with
    // their sign flags.
    mpz_class a1, b1, a2, b2, g1, g2;
};
Lattice derive_lattice(const mpz_class& lambda)
{
    // This is extended Euclid that tracks only the lambda coefficient. rem_0 = r = 0 * lambda and
    // rem_1 = lambda = 1 * lambda (mod r), and each step keeps rem_i = coef_i lambda. Hence
    // (rem_i, -coef_i) satisfies a + b lambda = 0 mod r, which is why the coefficients are negated
    // below.
    std::vector<mpz_class> rem = {r_int, lambda}, coef = {0, 1};  // rem_i = coef_i lambda (mod r)
    while (rem.back() != 0) {
        const size_t k = rem.size();
        // Both operands are positive, so mpz_class division truncates, which here equals floor.
        const mpz_class quot = rem[k - 2] / rem[k - 1];
        rem.push_back(rem[k - 2] - quot * rem[k - 1]);
        coef.push_back(coef[k - 2] - quot * coef[k - 1]);
    }
    // sqrt on mpz_class returns the floor of the square root.
    const mpz_class root = sqrt(r_int);
    size_t m = 0;
    while (rem[m + 1] >= root) ++m;  // the last remainder at least sqrt(r)
    Lattice l;
    l.a1 = rem[m + 1];
    l.b1 = -coef[m + 1];
    l.a2 = rem[m];
    l.b2 = -coef[m];
    // The second vector is the shorter, by squared length, of (rem[m], -coef[m]) and (rem[m + 2],
    // -coef[m + 2]).
    if (m + 2 < rem.size() && rem[m + 2] * rem[m + 2] + coef[m + 2] * coef[m + 2] < l.a2 * l.a2 + l.b2 * l.b2) {
        l.a2 = rem[m + 2];
        l.b2 = -coef[m + 2];
    }
    // The properties test shows |det| = r, meaning the two vectors span the whole lattice.
    const mpz_class det = l.a1 * l.b2 - l.a2 * l.b1;
    // mpz_tdiv_q rounds toward zero, so a negative quotient is rounded up rather than floored. The
    // compiled side stores the magnitude and the sign separately.
    mpz_tdiv_q(l.g1.get_mpz_t(), mpz_class(l.b2 * two_256).get_mpz_t(), det.get_mpz_t());
    mpz_tdiv_q(l.g2.get_mpz_t(), mpz_class(-l.b1 * two_256).get_mpz_t(), det.get_mpz_t());
    return l;
}

// ---- compiled values as integers ----

template <mp_size_t n>
mpz_class integer(const bigint<n>& b)
{
    mpz_class r;
    // The result is the plain integer value held in the limbs.
    b.to_mpz(r.get_mpz_t());
    return r;
}
template <typename Fp>
mpz_class stored(const Fp& x)
{
    // This reads the raw Montgomery limbs, x R mod p rather than x, so it must be compared against
    // montgomery() of the derived value.
    return integer(x.mont_repr);
}
mpz_class signed_integer(unsigned __int128 magnitude, bool negative)
{
    // The 128-bit magnitude is rebuilt from two 64-bit halves, because mpz_class has no __int128
    // constructor. The sign flag is then applied.
    const mpz_class v = (mpz_class(static_cast<unsigned long>(magnitude >> 64)) << 64) +
                        mpz_class(static_cast<unsigned long>(magnitude));
    return negative ? mpz_class(-v) : v;
}

struct Case {
    std::string name;
    // compiled is what the build holds and derived is the value computed here from u. Both are
    // plain integers.
    mpz_class compiled, derived;
};

void add_fq2(std::vector<Case>& cases, const std::string& name, const mcl_bn128_Fq2& compiled, const F2& value)
{
    // Each Fq2 contributes two rows, .c0 and .c1, and each is compared in Montgomery form against
    // the derived component.
    cases.push_back({name + ".c0", stored(compiled.c0), montgomery(value.a, q_int)});
    cases.push_back({name + ".c1", stored(compiled.c1), montgomery(value.b, q_int)});
}

template <typename Fp>
void add_field(std::vector<Case>& cases, const std::string& name, const bigint<4>& modulus, const mpz_class& p,
               unsigned long generator, unsigned long nqr)
{
    const mpz_class p1 = p - 1;
    // This gives p - 1 = 2^s t with t odd, the split used by the square-root and root-of-unity
    // constants.
    const unsigned long s = two_adicity(p1);
    const mpz_class t = p1 >> s;
    mpz_class inv_p;
    const mpz_class two_64 = mpz_class(1) << 64;
    // inv is -p^{-1} mod 2^64, the word constant of Montgomery reduction, so inv * p = -1 mod
    // 2^64. field_test checks the same property as an all-ones product.
    inv_p = two_64 - inverse_mod(p, two_64);
    // root_of_unity = g^t has order exactly 2^s when g is a non-residue. The properties test
    // checks that each generator and nqr used is a non-residue.
    const std::vector<Case> rows = {
        {"modulus", integer(modulus), p},
        {"Rsquared", integer(Fp::Rsquared), mod(two_256 * two_256, p)},
        {"Rcubed", integer(Fp::Rcubed), mod(two_256 * two_256 * two_256, p)},
        {"inv", mpz_class(static_cast<unsigned long>(Fp::inv)), inv_p},
        {"num_bits", mpz_class(static_cast<unsigned long>(Fp::num_bits)), mpz_class(mpz_sizeinbase(p.get_mpz_t(), 2))},
        {"euler", integer(Fp::euler), p1 / 2},
        {"s", mpz_class(static_cast<unsigned long>(Fp::s)), mpz_class(s)},
        {"t", integer(Fp::t), t},
        {"t_minus_1_over_2", integer(Fp::t_minus_1_over_2), (t - 1) / 2},
        {"one", stored(Fp::one()), montgomery(1, p)},
        {"multiplicative_generator", stored(Fp::multiplicative_generator), montgomery(generator, p)},
        {"root_of_unity", stored(Fp::root_of_unity), montgomery(pow_mod(generator, t, p), p)},
        {"nqr", stored(Fp::nqr), montgomery(nqr, p)},
        {"nqr_to_t", stored(Fp::nqr_to_t), montgomery(pow_mod(nqr, t, p), p)},
    };
    // Prefixing with the field name keeps Fr and Fq rows apart in failure messages.
    for (const Case& c : rows) cases.push_back({name + "::" + c.name, c.compiled, c.derived});
}

// The compiled lattice stores magnitudes with separate negative flags. Each pair is turned back
// into a signed integer and compared with derive_lattice().
void add_lattice(std::vector<Case>& cases, const std::string& name, const detail::glv_lattice& lat,
                 const mpz_class& lambda)
{
    const Lattice l = derive_lattice(lambda);
    cases.push_back({name + ".lambda", integer(lat.lambda), lambda});
    cases.push_back({name + ".a1", signed_integer(lat.a1, lat.a1_neg), l.a1});
    cases.push_back({name + ".b1", signed_integer(lat.b1, lat.b1_neg), l.b1});
    cases.push_back({name + ".a2", signed_integer(lat.a2, lat.a2_neg), l.a2});
    cases.push_back({name + ".b2", signed_integer(lat.b2, lat.b2_neg), l.b2});
    cases.push_back({name + ".g1", lat.c1_neg ? mpz_class(-integer(lat.g1)) : integer(lat.g1), l.g1});
    cases.push_back({name + ".g2", lat.c2_neg ? mpz_class(-integer(lat.g2)) : integer(lat.g2), l.g2});
}

template <typename Point>
void add_point(std::vector<Case>& cases, const std::string& name, const Point& p, const Affine& a)
{
    // Compiled generators are stored projectively with Z = 1, so X and Y must equal the affine
    // coordinates exactly.
    add_fq2(cases, name + ".X", p.X, a.x);
    add_fq2(cases, name + ".Y", p.Y, a.y);
    add_fq2(cases, name + ".Z", p.Z, f2(1));
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    // For Fr, 7 is the generator and 5 the nqr. For Fq, 3 serves as both. Each is a quadratic
    // non-residue by the Euler-criterion check in the properties test.
    add_field<mcl_bn128_Fr>(cases, "Fr", libff::mcl_bn128_modulus_r, r_int, 7, 5);
    add_field<mcl_bn128_Fq>(cases, "Fq", libff::mcl_bn128_modulus_q, q_int, 3, 3);

    const mpz_class q1 = q_int - 1;
    // t1 and t2 are the odd parts of q - 1 and q^2 - 1, used for the Fq and Fq2 square-root
    // constants.
    const mpz_class t1 = q1 >> two_adicity(q1);
    const mpz_class q2 = q_int * q_int - 1;
    const mpz_class t2 = q2 >> two_adicity(q2);
    cases.push_back({"coeff_b", stored(libff::mcl_bn128_coeff_b), montgomery(3, q_int)});
    add_fq2(cases, "twist_coeff_b", libff::mcl_bn128_twist_coeff_b, f2(3) * inverse(xi));
    cases.push_back({"Fq_s", mpz_class(static_cast<unsigned long>(libff::mcl_bn128_Fq_s)), two_adicity(q1)});
    cases.push_back({"Fq_nqr_to_t", stored(libff::mcl_bn128_Fq_nqr_to_t), montgomery(pow_mod(3, t1, q_int), q_int)});
    cases.push_back({"Fq_t_minus_1_over_2", integer(libff::mcl_bn128_Fq_t_minus_1_over_2), (t1 - 1) / 2});
    cases.push_back({"Fq2_s", mpz_class(static_cast<unsigned long>(libff::mcl_bn128_Fq2_s)), two_adicity(q2)});
    // The Fq2 non-residue is 2 + i. Its norm 5 is a non-residue of Fq, as checked below.
    add_fq2(cases, "Fq2_nqr_to_t", libff::mcl_bn128_Fq2_nqr_to_t, power(f2(2, 1), t2));
    cases.push_back({"Fq2_t_minus_1_over_2", integer(libff::mcl_bn128_Fq2_t_minus_1_over_2), (t2 - 1) / 2});

    // Frobenius coefficients of the tower: xi^((q^k - 1) / 6), xi^((q^k - 1) / 3), xi^(2 (q^k - 1) / 3).
    mpz_class qk = 1;
    // qk holds q^k during iteration k. At k = 0 each exponent is 0, so every coefficient is 1.
    // Each exponent is an integer because 6 divides q - 1, which divides q^k - 1.
    for (int k = 0; k < 12; ++k) {
        add_fq2(cases, "frob12_c1[" + std::to_string(k) + "]", detail::frob12_c1[k], power(xi, (qk - 1) / 6));
        if (k < 6) {
            add_fq2(cases, "frob6_c1[" + std::to_string(k) + "]", detail::frob6_c1[k], power(xi, (qk - 1) / 3));
            add_fq2(cases, "frob6_c2[" + std::to_string(k) + "]", detail::frob6_c2[k],
                    power(xi, 2 * ((qk - 1) / 3)));
        }
        // qk is advanced only after the rows for k are added, so row k uses q^k.
        qk *= q_int;
    }
    // These multiply the conjugated X and Y in the twisted Frobenius. The properties test shows
    // that the map they form acts as lambda_g2 on the G2 generator.
    add_fq2(cases, "twist_mul_by_q_X", detail::twist_mul_by_q_X, power(xi, q1 / 3));
    add_fq2(cases, "twist_mul_by_q_Y", detail::twist_mul_by_q_Y, power(xi, q1 / 2));
    cases.push_back({"fq_two_inv", stored(detail::fq_two_inv), montgomery(inverse_mod(2, q_int), q_int)});
    // q = 3 mod 4 makes (q - 3)/4 an exact integer.
    cases.push_back({"fq2_sqrt_exp_q_minus_3_over_4", integer(detail::fq2_sqrt_exp_q_minus_3_over_4), (q_int - 3) / 4});
    cases.push_back({"fq2_sqrt_exp_q_minus_1_over_2", integer(detail::fq2_sqrt_exp_q_minus_1_over_2), q1 / 2});

    // x(G) = 1, so beta x(G) = x(lambda G) is beta itself.
    cases.push_back({"g1_endo_beta", stored(detail::g1_endo_beta),
                     montgomery(multiple(g1_generator, lambda_g1).x.a, q_int)});
    // This lattice is derived from lambda_g1, the G1 endomorphism scalar.
    add_lattice(cases, "g1_lattice", detail::g1_lattice, lambda_g1);

    // The G1 generator is stored as (1, 2, 1), each coordinate in Montgomery form.
    const auto& g1 = libff::mcl_bn128_G1::G1_one().pt;
    cases.push_back({"G1_one.X", stored(g1.X), montgomery(1, q_int)});
    cases.push_back({"G1_one.Y", stored(g1.Y), montgomery(2, q_int)});
    cases.push_back({"G1_one.Z", stored(g1.Z), montgomery(1, q_int)});
    // Zero is stored as (0, 1, 0): Y holds Montgomery one and the others hold 0, whose Montgomery
    // form is also 0.
    const auto& g1_zero = libff::mcl_bn128_G1::G1_zero().pt;
    cases.push_back({"G1_zero.X", stored(g1_zero.X), 0});
    cases.push_back({"G1_zero.Y", stored(g1_zero.Y), montgomery(1, q_int)});
    cases.push_back({"G1_zero.Z", stored(g1_zero.Z), 0});
    add_point(cases, "G2_one", libff::mcl_bn128_G2::G2_one().pt, g2_generator);
    const auto& g2_zero = libff::mcl_bn128_G2::G2_zero().pt;
    add_fq2(cases, "G2_zero.X", g2_zero.X, f2(0));
    add_fq2(cases, "G2_zero.Y", g2_zero.Y, f2(1));
    add_fq2(cases, "G2_zero.Z", g2_zero.Z, f2(0));
    // The Fq12 one has Fq2 coefficient 1 in c0.c0 and 0 in the other five places of its two
    // three-coefficient halves.
    const auto& gt = libff::mcl_bn128_GT::GT_one().elem;
    const mcl_bn128_Fq2* gt_parts[6] = {&gt.c0.c0, &gt.c0.c1, &gt.c0.c2, &gt.c1.c0, &gt.c1.c1, &gt.c1.c2};
    for (int i = 0; i < 6; ++i) add_fq2(cases, "GT_one[" + std::to_string(i) + "]", *gt_parts[i], f2(i == 0 ? 1 : 0));
    return cases;
}

// Read while static objects are built, before main and before any set-up call:
// the compiled values must already hold then.
const std::vector<Case> before_set_up = all_cases();

TEST(CurveConstants, EachMatchesItsDerivationBeforeAnySetUp)
{
    // all_cases builds 131 rows. The lower bound catches a build that yields far fewer rows than
    // expected.
    EXPECT_GT(before_set_up.size(), 100u);
    for (const Case& c : before_set_up)
        EXPECT_EQ(c.compiled.get_str(16), c.derived.get_str(16)) << c.name;
}

TEST(CurveConstants, SetUpCallChangesNothing)
{
    // This is run twice over, once per set-up entry point. Since all_cases is deterministic, rows
    // pair up by index with before_set_up.
    libff::init_mcl_bn128_params();
    libff::mcl_bn128_pp::init_public_params();
    const std::vector<Case> after = all_cases();
    ASSERT_EQ(after.size(), before_set_up.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].compiled, before_set_up[i].compiled) << after[i].name;
}

TEST(CurveConstants, DerivationsHaveTheNamedProperties)
{
    // the published BN254 moduli, both below 2^254 (two spare bits for the fast product)
    EXPECT_EQ(r_int.get_str(), "21888242871839275222246405745257275088548364400416034343698204186575808495617");
    EXPECT_EQ(q_int.get_str(), "21888242871839275222246405745257275088696311157297823662689037894645226208583");
    // mpz_probab_prime_p returns a value above 0 for a prime or probable prime, after 30
    // Miller-Rabin rounds.
    EXPECT_EQ(mpz_probab_prime_p(r_int.get_mpz_t(), 30) > 0 && mpz_probab_prime_p(q_int.get_mpz_t(), 30) > 0, true);
    // generators and nqrs are non-residues, so g^t has order exactly 2^s
    for (const auto& [value, p] : {std::pair<int, mpz_class>{7, r_int}, {5, r_int}, {3, q_int}})
        EXPECT_EQ(pow_mod(value, (p - 1) / 2, p), p - 1) << value;
    // 2 + i is a non-residue of Fq2: its norm 5 is a non-residue of Fq
    EXPECT_EQ(pow_mod(5, (q_int - 1) / 2, q_int), q_int - 1);
    // the endomorphism scalars and beta
    EXPECT_EQ(mod(lambda_g1 * lambda_g1 + lambda_g1 + 1, r_int), 0);
    // q mod r equals 6u^2, since q - r = 6u^2 < r.
    EXPECT_EQ(mod(q_int, r_int), lambda_g2);
    const mpz_class beta = multiple(g1_generator, lambda_g1).x.a;
    // beta != 1 together with beta^3 = 1 makes beta a non-trivial cube root of unity in Fq. The y
    // check that follows shows lambda G = (beta x, y).
    EXPECT_NE(beta, 1);
    EXPECT_EQ(pow_mod(beta, 3, q_int), 1);
    EXPECT_EQ(multiple(g1_generator, lambda_g1).y.a, 2);  // lambda G = (beta x, y)
    // the lattice basis: short vectors of the lattice, a basis of it (det = +-r)
    {
        const mpz_class& lambda = lambda_g1;
        const Lattice l = derive_lattice(lambda);
        EXPECT_EQ(mod(l.a1 + l.b1 * lambda, r_int), 0);
        EXPECT_EQ(mod(l.a2 + l.b2 * lambda, r_int), 0);
        // A determinant of +-r means the two vectors generate the full index-r lattice, not a
        // sublattice of it.
        EXPECT_EQ(abs(l.a1 * l.b2 - l.a2 * l.b1), r_int);
        // Every entry below 2^128 fits the 128-bit magnitude plus sign flag form of glv_lattice.
        for (const mpz_class& x : {l.a1, l.b1, l.a2, l.b2}) EXPECT_LT(mpz_sizeinbase(x.get_mpz_t(), 2), 128u);
    }
    // the generators: on their curves, G2 in the order-r subgroup, and the twisted
    // Frobenius with the derived constants acts on it as lambda_g2
    EXPECT_TRUE(on_curve(g1_generator, f2(3)));
    const F2 twist_b = f2(3) * inverse(xi);
    EXPECT_TRUE(on_curve(g2_generator, twist_b));
    // r times a generator being infinity puts it in the order-r subgroup.
    EXPECT_TRUE(multiple(g2_generator, r_int).infinity);
    EXPECT_TRUE(multiple(g1_generator, r_int).infinity);
    // psi conjugates each coordinate, which is the q-power Frobenius on Fq2, then scales X by
    // xi^((q-1)/3) and Y by xi^((q-1)/2).
    const Affine psi{f2(g2_generator.x.a, -g2_generator.x.b) * power(xi, (q_int - 1) / 3),
                     f2(g2_generator.y.a, -g2_generator.y.b) * power(xi, (q_int - 1) / 2), false};
    const Affine expected = multiple(g2_generator, lambda_g2);
    EXPECT_TRUE(psi.x == expected.x && psi.y == expected.y);
}

TEST(CurveConstants, WindowTablesAreThePublishedOnes)
{
    using table = std::vector<uint64_t>;
    // Each table is compared element by element as an exact vector.
    EXPECT_EQ(libff::mcl_bn128_G1::wnaf_window_table(), (table{10, 24, 40, 132}));
    EXPECT_EQ(libff::mcl_bn128_G1::fixed_base_exp_window_table(),
              (table{1, 4, 10, 25, 62, 158, 362, 807, 2090, 4460, 9280, 43303, 0, 0, 210999, 506869, 930023, 0, 0,
                     8350812, 21708139, 29482996}));
    EXPECT_EQ(libff::mcl_bn128_G2::wnaf_window_table(), (table{7, 18, 35, 116}));
    EXPECT_EQ(libff::mcl_bn128_G2::fixed_base_exp_window_table(),
              (table{1, 4, 11, 26, 61, 154, 353, 772, 2026, 4399, 10493, 37055, 49929, 114503, 161445, 470648,
                     1059822, 0, 5450848, 5566796, 0, 33055218}));
}

// A field whose constants are not compiled in still starts from zeros and takes
// them at run time (p = 113 = 2^4 * 7 + 1, generator 3): checked on every element.
bigint<1> small_modulus;
using Small = libff::Fp_model<1, small_modulus>;

// Small has no compiled constants, so every value Fp_model needs is assigned here by hand,
// starting from the modulus.
TEST(CurveConstants, FieldWithoutCompiledConstantsIsSetUpAtRunTime)
{
    EXPECT_TRUE(Small::one().is_zero());  // nothing set yet
    const unsigned long p = 113;
    const mpz_class two_64 = mpz_class(1) << 64;
    small_modulus = bigint<1>(p);
    // As in add_field, this is -p^{-1} mod 2^64.
    Small::inv = mpz_class(two_64 - inverse_mod(p, two_64)).get_ui();
    // With one limb, R = 2^64, so Rsquared = 2^128 mod 113 and Rcubed = 2^192 mod 113.
    Small::Rsquared = bigint<1>(mod(two_64 * two_64, p).get_ui());
    Small::Rcubed = bigint<1>(mod(two_64 * two_64 * two_64, p).get_ui());
    // cache_one is called only after modulus, inv, Rsquared and Rcubed are assigned.
    Small::cache_one();
    Small::num_bits = 7;
    // 112 = 2^4 * 7, giving euler = 56, s = 4, t = 7 and (t - 1)/2 = 3.
    Small::euler = bigint<1>(56UL);
    Small::s = 4;
    Small::t = bigint<1>(7UL);
    Small::t_minus_1_over_2 = bigint<1>(3UL);
    Small::multiplicative_generator = Small(3L);
    // 3 is a non-residue mod 113, since (3/113) = (113/3) = (2/3) = -1. So 3^7 has order 2^4 = 16.
    Small::root_of_unity = Small(3L) ^ 7UL;
    Small::nqr = Small(3L);
    Small::nqr_to_t = Small(3L) ^ 7UL;

    EXPECT_EQ(stored(Small::one()), mod(two_64, p));  // R = 2^64 here
    EXPECT_EQ(Small::one().as_ulong(), 1u);
    Small w = Small::root_of_unity;
    // Three squarings give w^8. w^8 = -1 means w^16 = 1 but w^8 != 1, so the order is exactly 16.
    for (int i = 0; i < 3; ++i) w = w.squared();
    EXPECT_EQ(w, -Small::one());  // order exactly 16
    for (unsigned long a = 0; a < p; ++a) {
        const Small x(static_cast<long>(a));
        EXPECT_EQ(x.as_ulong(), a);
        EXPECT_EQ((x * Small(5L)).as_ulong(), a * 5 % p);
        // The inverse of 0 is expected to be 0. For other values it must match Fermat's a^(p-2).
        EXPECT_EQ(x.inverse().as_ulong(), a == 0 ? 0 : pow_mod(a, p - 2, p).get_ui());
        // sqrt may return either root. Squaring again removes that sign choice, so the check holds
        // for both roots.
        EXPECT_EQ(x.squared().sqrt().squared(), x.squared());
        // Euler criterion with (p - 1)/2 = 56. Zero counts as a square.
        EXPECT_EQ(x.is_square(), a == 0 || pow_mod(a, 56, p) == 1);
    }
}

}  // namespace
