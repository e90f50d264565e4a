// Multi-exponentiations against the plain sum of scalar multiples.

#include <vector>

#include <gmpxx.h>
#include <omp.h>

#include <gtest/gtest.h>

#include "field_fixture.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/prover/multi_exp.hpp"

namespace engine_test {
namespace {

using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

class MultiExp : public FieldTest {
protected:
    // Runs once for the whole suite, before any test in it draws random points. The field fixture
    // is set up first, and then the curve's public parameters.
    static void SetUpTestSuite()
    {
        FieldTest::SetUpTestSuite();
        libff::mcl_bn128_pp::init_public_params();
    }
};

// Builds the points p, p + step, p + 2·step and so on from two random elements. When `affine` is
// set, each stored point is converted to affine coordinates. Otherwise it keeps the form the
// addition left it in, so both input forms reach the library.
template<typename T>
std::vector<T> random_points(size_t n, bool affine)
{
    std::vector<T> points(n);
    T p = T::random_element();
    const T step = T::random_element();
    for (size_t i = 0; i < n; ++i) {
        points[i] = p;
        if (affine) {
            points[i].to_affine_coordinates();
        }
        // Advances only after storing, so points[0] is the first random element itself.
        p = p + step;
    }
    return points;
}

// Scalars with zeros, ones, the largest value and random ones.
std::vector<FieldT> mixed_scalars(size_t n, uint64_t seed)
{
    std::vector<FieldT> scalars(n);
    for (size_t i = 0; i < n; ++i) {
        // Since 7 and 5 are coprime, any five consecutive i hit all five cases. For seed 0: i=0
        // gives 0 (zero), i=1 gives 7%5=2 (-1), i=2 gives 14%5=4 (random), i=3 gives 21%5=1 (one),
        // i=4 gives 28%5=3 (random).
        switch ((i * 7 + seed) % 5) {
        case 0:
            scalars[i] = FieldT::zero();
            break;
        case 1:
            scalars[i] = FieldT::one();
            break;
        case 2:
            // -1 is r - 1, the largest value the field holds.
            scalars[i] = -FieldT::one();
            break;
        default:
            scalars[i] = FieldT::random_element();
        }
    }
    return scalars;
}

template<typename T>
T naive_sum(const std::vector<T>& points, const std::vector<FieldT>& scalars)
{
    // Reference result: one scalar multiplication per point, added in order. It reads one scalar
    // per point, so `scalars` must be at least as long as `points`.
    T sum = T::zero();
    for (size_t i = 0; i < points.size(); ++i) {
        sum = sum + scalars[i] * points[i];
    }
    return sum;
}

template<typename T>
void check_all_forms(size_t n, uint32_t window, uint64_t seed)
{
    // An even seed gives affine points and an odd seed leaves them as computed.
    const std::vector<T> points = random_points<T>(n, seed % 2 == 0);
    const std::vector<FieldT> scalars = mixed_scalars(n, seed);
    const T expected = naive_sum(points, scalars);
    libsnark::Config config;
    config.multi_exp_c = window;
    // The same scratch is reused by all three calls below, so each call also runs on whatever the
    // previous one left in it.
    libff::scalar_scratch scratch(3, libff::bigint<4>(12345));  // stale content must not matter

    const T plain = libff::multi_exp<T, FieldT, libff::multi_exp_method_BDLO12>(
        points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, config);
    EXPECT_EQ(plain, expected) << "multi_exp n=" << n << " c=" << window;

    const T mixed = libff::multi_exp_with_mixed_addition<T, FieldT, libff::multi_exp_method_BDLO12>(
        points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, config);
    EXPECT_EQ(mixed, expected) << "mixed n=" << n << " c=" << window;

    // Every other position of a longer list, as a sparse list.
    libsnark::sparse_vector<T> sparse;
    // Every position starts with one shared random value. The even positions keep it and are never
    // indexed by the sparse list, so the result must ignore them. For n=3: length 7, indices 1, 3,
    // 5, and filler at 0, 2, 4, 6.
    std::vector<FieldT> spread(2 * n + 1, FieldT::random_element());
    for (size_t i = 0; i < n; ++i) {
        sparse.indices.push_back(2 * i + 1);
        sparse.values.push_back(points[i]);
        spread[2 * i + 1] = scalars[i];
    }
    // The domain size equals the length of the spread scalar list.
    sparse.domain_size_ = 2 * n + 1;
    const T kc = libsnark::kc_multi_exp_with_mixed_addition<T, FieldT, libff::multi_exp_method_BDLO12>(
        sparse, spread.begin(), spread.end(), scratch, config);
    EXPECT_EQ(kc, expected) << "sparse n=" << n << " c=" << window;
}

TEST_F(MultiExp, G1ManySizesAndWindows)
{
    // A window of 0 leaves the width to the library. Seed n + window also picks the point form:
    // for example n=64, window 8 gives seed 72, which is even, so the points are affine.
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 100u, 257u, 1000u}) {
        for (uint32_t window : {0u, 8u}) {
            check_all_forms<mcl_bn128_G1>(n, window, n + window);
        }
    }
    // A fixed size with explicit widths. The seed equals the width, so widths 1, 5, 13 and 17 get
    // non-affine points and width 12 gets affine ones.
    for (uint32_t window : {1u, 5u, 12u, 13u, 17u}) {
        check_all_forms<mcl_bn128_G1>(150, window, window);
    }
}

TEST_F(MultiExp, G2ManySizes)
{
    // With seed n, sizes 1 and 5 get non-affine points and 0, 64 and 300 get affine ones.
    for (size_t n : {0u, 1u, 5u, 64u, 300u}) {
        check_all_forms<mcl_bn128_G2>(n, 0, n);
    }
    // Seed 3 is odd, so these 40 points stay in the form the additions produced.
    check_all_forms<mcl_bn128_G2>(40, 7, 3);
    check_all_forms<mcl_bn128_G2>(300, 16, 1);  // segmented bucket total, Jacobian points too
}

TEST_F(MultiExp, EdgeScalars)
{
    const std::vector<mcl_bn128_G1> points = random_points<mcl_bn128_G1>(5, true);
    libff::scalar_scratch scratch;
    const libsnark::Config config;
    auto sum = [&](const std::vector<FieldT>& scalars) {
        return libff::multi_exp_with_mixed_addition<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
            points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, config);
    };
    // All-zero scalars must give the identity.
    EXPECT_TRUE(sum(std::vector<FieldT>(5, FieldT::zero())).is_zero());
    mcl_bn128_G1 plain = mcl_bn128_G1::zero();
    for (const auto& p : points) {
        plain = plain + p;
    }
    // With every scalar equal to one, the result is the plain sum of the points.
    EXPECT_EQ(sum(std::vector<FieldT>(5, FieldT::one())), plain);

    // r - 1 reaches bit 253 and gives the negated point.
    std::vector<FieldT> single = {-FieldT::one()};
    const auto one_point = libff::multi_exp<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
        points.begin(), points.begin() + 1, single.begin(), single.end(), scratch, config);
    EXPECT_EQ(one_point, -points[0]);

    // Four scalars for five points must throw. Catching std::exception accepts any type derived
    // from it.
    std::vector<FieldT> short_scalars(4, FieldT::one());
    EXPECT_THROW((libff::multi_exp_with_mixed_addition<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
                     points.begin(), points.end(), short_scalars.begin(), short_scalars.end(), scratch, config)),
                 std::exception);
}

// Equal, opposite and doubled points sharing digits: the bucket additions
// meet doublings, cancellations and repeated buckets.
template<typename T>
void check_repeated_and_opposite_points()
{
    // P2 is 2P. All three points are made affine, so the pool below holds equal, opposite and
    // doubled points in the same form.
    T P = T::random_element();
    T Q = T::random_element();
    T P2 = P.dbl();
    P.to_affine_coordinates();
    Q.to_affine_coordinates();
    P2.to_affine_coordinates();
    const std::vector<T> pool = {P, -P, Q, P2, P};
    // Scalar 2 appears twice and -2 once. Paired with P, -P and P2, these give the same or
    // opposite digits on related points.
    const std::vector<FieldT> scalar_pool = {FieldT(2), FieldT(3), FieldT(2), -FieldT(2), FieldT(70000)};
    for (size_t n : {2u, 3u, 600u, 3000u}) {
        std::vector<T> points;
        std::vector<FieldT> scalars;
        for (size_t i = 0; i < n; ++i) {
            // Example: i=0..4 pick pool entries 0, 1, 4, 0, 2, that is P, -P, P, P, Q. Scalars go
            // by i/2, so i=0 and i=1 both get 2, and 2P + 2(-P) cancel.
            points.push_back(pool[(i * i + i / 3) % pool.size()]);
            scalars.push_back(scalar_pool[(i / 2) % scalar_pool.size()]);
        }
        libff::scalar_scratch scratch;
        for (uint32_t window : {0u, 4u, 12u, 16u}) {
            libsnark::Config config;
            config.multi_exp_c = window;
            // One scratch serves every width for a given size.
            EXPECT_EQ((libff::multi_exp<T, FieldT, libff::multi_exp_method_BDLO12>(
                          points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, config)),
                      naive_sum(points, scalars))
                << n << " points, window " << window;
        }
    }
    // Only the pair P, -P: the bucket empties.
    const std::vector<T> pair = {P, -P};
    // 9P + 9(-P) is the identity.
    const std::vector<FieldT> same = {FieldT(9), FieldT(9)};
    libff::scalar_scratch scratch;
    EXPECT_TRUE((libff::multi_exp<T, FieldT, libff::multi_exp_method_BDLO12>(
                     pair.begin(), pair.end(), same.begin(), same.end(), scratch, libsnark::Config()))
                    .is_zero());
}

TEST_F(MultiExp, RepeatedAndOppositePoints)
{
    check_repeated_and_opposite_points<mcl_bn128_G1>();
    check_repeated_and_opposite_points<mcl_bn128_G2>();
}

TEST_F(MultiExp, SparseListStopsAtFirstPositionOutsideScalars)
{
    const std::vector<mcl_bn128_G1> points = random_points<mcl_bn128_G1>(4, true);
    libsnark::sparse_vector<mcl_bn128_G1> sparse;
    sparse.indices = {0, 2, 9, 1};  // entry 2 is out of range; entry 3 is never reached
    sparse.values = points;
    sparse.domain_size_ = 10;
    const std::vector<FieldT> scalars = {FieldT(3), FieldT(5), FieldT(7)};
    libff::scalar_scratch scratch;
    const auto result = libsnark::kc_multi_exp_with_mixed_addition<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
        sparse, scalars.begin(), scalars.end(), scratch, libsnark::Config());
    EXPECT_EQ(result, FieldT(3) * points[0] + FieldT(7) * points[1]);

    libsnark::sparse_vector<mcl_bn128_G1> empty;
    EXPECT_TRUE((libsnark::kc_multi_exp_with_mixed_addition<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
                     empty, scalars.begin(), scalars.end(), scratch, libsnark::Config()))
                    .is_zero());
}

TEST_F(MultiExp, SameResultForAnyThreadCountAndLocality)
{
    const std::vector<mcl_bn128_G1> points = random_points<mcl_bn128_G1>(500, true);
    const std::vector<FieldT> scalars = mixed_scalars(500, 9);
    const mcl_bn128_G1 expected = naive_sum(points, scalars);
    // The thread count set below applies to later parallel regions, so the earlier value is kept
    // for restoring at the end.
    const int saved = omp_get_max_threads();
    for (int threads : {1, 3, 8, 33}) {
        omp_set_num_threads(threads);
        for (uint32_t locality : {0u, 1u, 2u, 3u, 7u}) {
            libsnark::Config config;
            config.multi_exp_prefetch_locality = locality;
            libff::scalar_scratch scratch;
            EXPECT_EQ((libff::multi_exp_with_mixed_addition<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
                          points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, config)),
                      expected)
                << threads << " threads, locality " << locality;
        }
    }
    // EXPECT failures do not leave the test early, so this restore always runs.
    omp_set_num_threads(saved);
}

TEST(MultiExpWindows, WidthAndCount)
{
    struct Case {
        uint32_t setting, c, d;
    };
    // In every case d equals ceil(254 / c). For example, c=13 gives 254/13 ≈ 19.5, so d=20, and
    // setting 0 gives width 16 with 16 windows.
    for (const Case& k : {Case{0, 16, 16}, Case{8, 8, 32}, Case{12, 12, 22}, Case{13, 13, 20}, Case{30, 30, 9}}) {
        libsnark::Config config;
        config.multi_exp_c = k.setting;
        const auto windows = libff::windows_of(config);
        EXPECT_EQ(windows.c, k.c);
        EXPECT_EQ(windows.d, k.d);
    }
    libsnark::Config too_wide;
    too_wide.multi_exp_c = 31;
    // A width of 31 is rejected with std::logic_error.
    EXPECT_THROW(libff::windows_of(too_wide), std::logic_error);
}

// The limbs are least significant first, so the loop starts at data[3] and shifts by 64 bits
// before adding each lower limb.
mpz_class to_mpz(const libff::bigint<4>& value)
{
    mpz_class result = 0;
    for (int i = 3; i >= 0; --i) {
        result = (result << 64) + mpz_class(std::to_string(value.data[i]));
    }
    return result;
}

// Scalars at window edges: 2^(kc) - 1, 2^(kc), 2^(kc + c - 1) (the digit that
// turns negative), runs of carries, r - 1 and r - 2.
std::vector<FieldT> window_edge_scalars(uint32_t c)
{
    // The values are 0, 1, r - 1, r - 2 and the inverse of 2, which is (r + 1) / 2.
    std::vector<FieldT> out = {FieldT::zero(), FieldT::one(), -FieldT::one(), -FieldT(2), FieldT(2).inverse()};
    const FieldT two(2);
    // Steps through each window's lowest bit below 254. For c=16 that is bits 0, 16, …, 240, so 16
    // windows.
    for (uint32_t bit = 0; bit < 254; bit += c) {
        const FieldT p = two ^ bit;
        out.push_back(p);
        out.push_back(p - FieldT::one());
        // Skips the half-point values whose exponent would reach 254 or more.
        if (bit + c - 1 < 254) {
            const FieldT half = two ^ (bit + c - 1);
            out.push_back(half);
            out.push_back(half - FieldT::one());
            out.push_back(half + FieldT::one());
        }
    }
    // Every digit at its half point: each window carries into the next.
    FieldT halves = FieldT::zero();
    // For c=16 this adds 2^15 + 2^31 + … + 2^239, which is 15 terms.
    for (uint32_t bit = c - 1; bit < 254; bit += c) {
        halves += two ^ bit;
    }
    out.push_back(halves);
    out.push_back(halves - FieldT::one());
    return out;
}

// The signed digits of a recoded scalar add up to the scalar and stay within
// [-2^(c-1), 2^(c-1)], for every width.
TEST(MultiExpDigits, SignedDigitsRebuildTheScalar)
{
    // A plain TEST has no fixture, so the curve parameters are set here.
    libff::init_mcl_bn128_params();
    for (uint32_t c = 1; c <= 30; ++c) {
        const auto windows = libff::windows_with_width(c);
        // The offset is added to each scalar before its digits are read. The digits, read as
        // signed values, must then rebuild the scalar without the offset.
        const libff::bigint<4> offset = libff::detail::signed_digit_offset(windows);
        std::vector<FieldT> scalars = window_edge_scalars(c);
        for (int i = 0; i < 4; ++i) {
            scalars.push_back(FieldT::random_element());
        }
        for (const FieldT& s : scalars) {
            libff::bigint<4> recoded = s.as_bigint();
            libff::detail::add_offset(recoded, offset);
            mpz_class sum = 0;
            // Counts k from d - 1 down to 0 and builds sum = sum·2^c ± digit, so the most
            // significant window comes first.
            for (uint32_t k = windows.d; k-- > 0;) {
                bool negative = false;
                const uint32_t digit = libff::detail::signed_digit(recoded, windows, k, negative);
                // The magnitude must be at most 2^(c-1). For c=1 that means 0 or 1.
                ASSERT_LE(digit, uint32_t(1) << (c - 1)) << "c=" << c << " window " << k;
                sum = (sum << c) + (negative ? -mpz_class(digit) : mpz_class(digit));
            }
            // The comparison is against the plain integer value of s, not the offset value.
            ASSERT_EQ(sum, to_mpz(s.as_bigint())) << "c=" << c;
        }
    }
}

// Window-edge scalars through the whole sum, for several widths (chosen and
// given) and both groups.
TEST_F(MultiExp, WindowEdgeScalars)
{
    for (uint32_t window : {0u, 2u, 3u, 7u, 11u, 16u}) {
        // Window 0 gets the edge scalars for width 16, the width that setting 0 gives.
        const std::vector<FieldT> scalars = window_edge_scalars(window == 0 ? 16 : window);
        const std::vector<mcl_bn128_G1> points = random_points<mcl_bn128_G1>(scalars.size(), true);
        libsnark::Config config;
        config.multi_exp_c = window;
        libff::scalar_scratch scratch;
        EXPECT_EQ((libff::multi_exp_with_mixed_addition<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
                      points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, config)),
                  naive_sum(points, scalars))
            << "window " << window;
        // One point per sum: every digit of the scalar in its own bucket.
        for (size_t i = 0; i < scalars.size(); i += 7) {
            // Takes every seventh scalar alone with its point, so the sum comes from that single
            // scalar's digits.
            EXPECT_EQ((libff::multi_exp<mcl_bn128_G1, FieldT, libff::multi_exp_method_BDLO12>(
                          points.begin() + i, points.begin() + i + 1, scalars.begin() + i, scalars.begin() + i + 1,
                          scratch, config)),
                      scalars[i] * points[i])
                << "window " << window << " scalar " << i;
        }
    }
    // The G2 run uses the default config, so the width is the library's choice.
    const std::vector<FieldT> scalars = window_edge_scalars(16);
    const std::vector<mcl_bn128_G2> points = random_points<mcl_bn128_G2>(scalars.size(), true);
    libff::scalar_scratch scratch;
    EXPECT_EQ((libff::multi_exp<mcl_bn128_G2, FieldT, libff::multi_exp_method_BDLO12>(
                  points.begin(), points.end(), scalars.begin(), scalars.end(), scratch, libsnark::Config())),
              naive_sum(points, scalars));
}

TEST(MultiExpWindows, ChosenWidthFollowsSizeAndThreads)
{
    libsnark::Config config;
    // Large inputs get width 16 whether 8 threads or 1 are used. 1000 points get less than 12, and
    // a single point still gets at least 4.
    EXPECT_EQ(libff::windows_for(config, size_t(1) << 20, 8).c, 16u);
    EXPECT_EQ(libff::windows_for(config, size_t(1) << 22, 1).c, 16u);
    EXPECT_LT(libff::windows_for(config, 1000, 8).c, 12u);
    EXPECT_GE(libff::windows_for(config, 1, 8).c, 4u);
    config.multi_exp_c = 9;
    EXPECT_EQ(libff::windows_for(config, size_t(1) << 20, 8).c, 9u);  // a given width is kept
}

TEST(MultiExpDigits, WindowStraddlingTwoLimbs)
{
    libff::bigint<4> value;
    value.data[0] = 0xF000000000000000ull;  // bits 60..63 set
    value.data[1] = 0xABull;                 // bits 64..71
    // Bits 60..71 take 0xF from the top of limb 0 and 0xAB from the bottom of limb 1, which gives
    // 0xABF.
    EXPECT_EQ(libff::detail::window_digit(value, 60, 12), 0xABFu);
    value.data[3] = 0x3ull << 60;  // bits 252, 253
    // Bits 240..255 are bits 48..63 of limb 3. The set bits 60 and 61 land at window bits 12 and
    // 13, which gives 0x3000.
    EXPECT_EQ(libff::detail::window_digit(value, 240, 16), 0x3000u);
}

}  // namespace
}  // namespace engine_test
