// Raw point stream format: byte layout, round trips, corrupt and truncated input.
#include <limits>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "curve_fixture.hpp"
#include "libff/algebra/curves/alt_bn128/alt_bn128_pp.hpp"

namespace {

using libff::mcl_bn128_Fq;
using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

// Expected 32-byte fields as the writer emits them for the field elements one and two. They are
// compared as hex text.
const std::string kMontOne = "9d0d8fc58d435dd33d0bc7f528eb780a2c4679786fa36e662fdf079ac1770a0e";
const std::string kMontTwo = "3a1b1e8b1b87baa67b168eeb51d6f114588cf2f0de46ddcc5ebe0f3483ef141c";
const std::string kZero32 = std::string(64, '0');

std::string hex(const std::string& raw)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : raw) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

template <typename T>
std::string written(const T& value)
{
    // Both helpers use binary-mode streams, so the raw bytes pass through unchanged.
    std::ostringstream out(std::ios::binary);
    out << value;
    return out.str();
}

template <typename T>
T read_back(const std::string& bytes, bool* ok = nullptr)
{
    std::istringstream in(bytes, std::ios::binary);
    T value;
    in >> value;
    // ok records whether reading set the stream's fail bit. The returned value may be partly
    // filled when reading fails.
    if (ok) *ok = !in.fail();
    return value;
}

class RawStream : public CurveTest {};

TEST_F(RawStream, G1OneBytes)
{
    const std::string bytes = written(mcl_bn128_G1::one());
    // 97 bytes: a one-character marker followed by X, Y and Z, 32 bytes each.
    ASSERT_EQ(bytes.size(), 97u);
    EXPECT_EQ(bytes[0], '0');
    EXPECT_EQ(hex(bytes.substr(1)), kMontOne + kMontTwo + kMontOne);
}

TEST_F(RawStream, G1ZeroBytesAndReadBack)
{
    const std::string bytes = written(mcl_bn128_G1::zero());
    ASSERT_EQ(bytes.size(), 97u);
    EXPECT_EQ(bytes[0], '1');
    // Infinity is written with marker '1', X and Z as zero fields, and Y as the one field.
    EXPECT_EQ(hex(bytes.substr(1)), kZero32 + kMontOne + kZero32);
    const mcl_bn128_G1 back = read_back<mcl_bn128_G1>(bytes);
    // Reading infinity back yields all-zero coordinates, which still compare equal to zero().
    EXPECT_TRUE(back.pt.X.is_zero() && back.pt.Y.is_zero() && back.pt.Z.is_zero());
    EXPECT_EQ(back, mcl_bn128_G1::zero());
}

TEST_F(RawStream, RepresentationsWriteTheSameBytes)
{
    const mcl_bn128_G1 two = mcl_bn128_G1::one().dbl();
    mcl_bn128_G1 affine = two;
    affine.to_affine_coordinates();
    // The writer emits normalised coordinates, so a Jacobian point and its affine copy produce
    // identical bytes.
    EXPECT_EQ(written(two), written(affine));
    EXPECT_FALSE(two.is_special());  // the writer does not change the point
    EXPECT_EQ(read_back<mcl_bn128_G1>(written(two)), two);
    const mcl_bn128_G2 two2 = mcl_bn128_G2::one().dbl();
    mcl_bn128_G2 affine2 = two2;
    affine2.to_affine_coordinates();
    EXPECT_EQ(written(two2), written(affine2));
    EXPECT_EQ(read_back<mcl_bn128_G2>(written(two2)), two2);
}

TEST_F(RawStream, StoredZIsIgnoredOnRead)
{
    std::string bytes = written(mcl_bn128_G1::one());
    // Bytes 65 to 96 hold Z, after the 1 marker byte and 64 bytes of X and Y.
    bytes.replace(65, 32, std::string(32, '\x05'));  // any Z: the reader sets Z = 1
    bool ok = false;
    const mcl_bn128_G1 back = read_back<mcl_bn128_G1>(bytes, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.pt.Z, mcl_bn128_Fq::one());
    EXPECT_EQ(back, mcl_bn128_G1::one());
}

TEST_F(RawStream, MarkerOtherThanZeroReadsAsInfinity)
{
    std::string bytes = written(mcl_bn128_G1::one());
    // Any marker other than '0' is read as infinity.
    bytes[0] = 'x';
    EXPECT_TRUE(read_back<mcl_bn128_G1>(bytes).is_zero());
}

TEST_F(RawStream, G2Layout)
{
    const std::string bytes = written(mcl_bn128_G2::one());
    ASSERT_EQ(bytes.size(), 193u);
    EXPECT_EQ(bytes[0], '0');
    // 193 bytes = 1 + 3 * 64. Bytes 129 onward are Z, written as a one field and then a zero
    // field.
    EXPECT_EQ(hex(bytes.substr(129, 64)), kMontOne + kZero32);
    const std::string zero = written(mcl_bn128_G2::zero());
    EXPECT_EQ(zero[0], '1');
    const mcl_bn128_G2 back = read_back<mcl_bn128_G2>(zero);
    EXPECT_TRUE(back.pt.X.is_zero() && back.pt.Y.is_zero() && back.pt.Z.is_zero());
    EXPECT_EQ(read_back<mcl_bn128_G2>(bytes), mcl_bn128_G2::one());
}

TEST_F(RawStream, Vectors)
{
    // A vector is written as a decimal count and a newline, followed by the records back to back.
    EXPECT_EQ(written(std::vector<mcl_bn128_G1>{}), "0\n");
    const std::vector<mcl_bn128_G1> two = {mcl_bn128_G1::one(), mcl_bn128_G1::one().dbl()};
    const std::string bytes = written(two);
    // 2 bytes for "2\n" plus two 97-byte records.
    ASSERT_EQ(bytes.size(), 2u + 194u);
    EXPECT_EQ(bytes.substr(0, 2), "2\n");
    std::istringstream in(bytes);
    std::vector<mcl_bn128_G1> back = {mcl_bn128_G1::zero(), mcl_bn128_G1::zero(), mcl_bn128_G1::zero()};
    in >> back;  // replaces the contents
    ASSERT_TRUE(in);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], two[0]);
    EXPECT_EQ(back[1], two[1]);
}

TEST_F(RawStream, CorruptAndTruncatedInputFailsTheStream)
{
    const std::string vec = written(std::vector<mcl_bn128_G1>{mcl_bn128_G1::one(), mcl_bn128_G1::one()});
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string coordinate_too_big = written(mcl_bn128_G1::one());
    // X is set to all 0xff bytes, which is not below q.
    coordinate_too_big.replace(1, 32, std::string(32, '\xff'));
    const Case cases[] = {
        {"absurd count", "18446744073709551615\n" + vec.substr(2)},
        {"count above stream", "3\n" + vec.substr(2)},
        {"truncated point", vec.substr(0, vec.size() - 10)},
        {"no count", "\n"},
        {"empty", ""},
        {"coordinate not below q", "1\n" + coordinate_too_big},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        std::vector<mcl_bn128_G1> v;
        in >> v;
        EXPECT_TRUE(in.fail()) << c.name;
        // Even when reading fails, the vector must not hold more entries than there are records in
        // the bytes.
        EXPECT_LE(v.size(), 2u) << c.name;
    }
    bool ok = true;
    read_back<mcl_bn128_G1>(coordinate_too_big, &ok);
    EXPECT_FALSE(ok);
    // A G2 record cut to 100 of its 193 bytes must fail.
    read_back<mcl_bn128_G2>(written(mcl_bn128_G2::one()).substr(0, 100), &ok);
    EXPECT_FALSE(ok);
}

// libff's records are the system's records without Z, from one codec.
TEST_F(RawStream, LibffRecordsAreTheSystemRecordsWithoutZ)
{
    const std::string g1 = written(libff::alt_bn128_G1::one());
    // 65 bytes: the marker plus X and Y, with no Z.
    ASSERT_EQ(g1.size(), 65u);
    EXPECT_EQ(g1[0], '0');
    EXPECT_EQ(hex(g1.substr(1)), kMontOne + kMontTwo);
    const mcl_bn128_G2 q = mcl_bn128_G2::one().dbl();
    // For G2 the record is the first 129 bytes: the marker, X and Y.
    EXPECT_EQ(written(libff::alt_bn128_G2::from_mcl(q)), written(q).substr(0, 129));
    // At infinity the coordinates are whatever the point holds; the marker says it.
    const mcl_bn128_G1 at_infinity = mcl_bn128_G1::one() - mcl_bn128_G1::one();
    EXPECT_EQ(written(libff::alt_bn128_G1::from_mcl(at_infinity)), written(at_infinity).substr(0, 65));
}

// Every damaged record fails the stream in both forms, whatever its marker.
template <typename T>
void expect_damage_refused(const std::string& record, size_t coordinate_bytes)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (const char marker : {'0', '1'}) {
        std::string x_too_big = record;
        x_too_big[0] = marker;
        x_too_big.replace(1, 32, std::string(32, '\xff'));
        std::string y_too_big = record;
        y_too_big[0] = marker;
        // Damages the last 32 bytes of Y. For G1 (32-byte coordinates) that starts at byte 33,
        // which is all of Y. For G2 (64) it starts at byte 97, the second half of Y.
        y_too_big.replace(1 + coordinate_bytes + coordinate_bytes - 32, 32, std::string(32, '\xff'));
        // Coordinates are also range-checked under marker '1', so an infinity record with an
        // unreduced coordinate is refused as well.
        cases.push_back({marker == '0' ? "x not reduced" : "x not reduced at infinity", x_too_big});
        cases.push_back({marker == '0' ? "y not reduced" : "y not reduced at infinity", y_too_big});
    }
    cases.push_back({"one byte short", record.substr(0, record.size() - 1)});
    cases.push_back({"marker only", record.substr(0, 1)});
    for (const Case& c : cases) {
        bool ok = true;
        read_back<T>(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.name << " (" << typeid(T).name() << ")";
    }
    // The undamaged record must read without error, so each refusal above comes from the damage.
    bool ok = false;
    read_back<T>(record, &ok);
    EXPECT_TRUE(ok) << typeid(T).name();
}

TEST_F(RawStream, BothRecordFormsRefuseTheSameDamage)
{
    const mcl_bn128_G1 p = mcl_bn128_G1::one().dbl();
    const mcl_bn128_G2 q = mcl_bn128_G2::one().dbl();
    expect_damage_refused<mcl_bn128_G1>(written(p), 32);
    expect_damage_refused<mcl_bn128_G2>(written(q), 64);
    expect_damage_refused<libff::alt_bn128_G1>(written(libff::alt_bn128_G1::from_mcl(p)), 32);
    expect_damage_refused<libff::alt_bn128_G2>(written(libff::alt_bn128_G2::from_mcl(q)), 64);
}

TEST_F(RawStream, TargetGroupAndPrecomputations)
{
    const libff::mcl_bn128_GT e = libff::mcl_bn128_pp::reduced_pairing(mcl_bn128_G1::one(), mcl_bn128_G2::one());
    const std::string gt = written(e);
    // A GT element is written as twelve 32-byte fields with no marker or count.
    ASSERT_EQ(gt.size(), 384u);
    EXPECT_EQ(read_back<libff::mcl_bn128_GT>(gt), e);
    EXPECT_EQ(hex(written(libff::mcl_bn128_GT::one()).substr(0, 32)), kMontOne);

    const auto p1 = libff::mcl_bn128_pp::precompute_G1(mcl_bn128_G1::one().dbl());
    const std::string p1_bytes = written(p1);
    // A G1 precomputation is written as three 32-byte fields.
    ASSERT_EQ(p1_bytes.size(), 96u);
    EXPECT_EQ(read_back<libff::mcl_bn128_ate_G1_precomp>(p1_bytes), p1);

    const auto q = libff::mcl_bn128_pp::precompute_G2(mcl_bn128_G2::one());
    const std::string q_bytes = written(q);
    const std::string count = std::to_string(q.coeffs.size()) + "\n";
    // A G2 precomputation is a 192-byte head, then a decimal count and a newline, then 192 bytes
    // per coefficient.
    ASSERT_EQ(q_bytes.size(), 192 + count.size() + 192 * q.coeffs.size());
    EXPECT_EQ(q_bytes.substr(192, count.size()), count);
    EXPECT_EQ(read_back<libff::mcl_bn128_ate_G2_precomp>(q_bytes), q);

    bool ok = true;
    // A count far beyond the bytes that follow must fail the read.
    read_back<libff::mcl_bn128_ate_G2_precomp>(q_bytes.substr(0, 192) + "99999999999\n", &ok);
    EXPECT_FALSE(ok);
    read_back<libff::mcl_bn128_ate_G2_precomp>(q_bytes.substr(0, q_bytes.size() - 1), &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
