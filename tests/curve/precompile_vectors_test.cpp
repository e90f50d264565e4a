// Ethereum's BN254 precompile vectors (ECADD, ECMUL, pairing check) through a
// small adapter from their big-endian encoding to our point types.
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "curve_fixture.hpp"

namespace {

using libff::bigint;
using libff::mcl_bn128_Fq;
using libff::mcl_bn128_Fq2;
using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;
using Bytes = std::vector<unsigned char>;

Bytes from_hex(const std::string& hex)
{
    Bytes out;
    // Reads the string two hex digits at a time. An odd trailing digit is dropped, and std::stoi
    // throws on a pair with no hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const Bytes& b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

bigint<4> word_at(const Bytes& in, size_t offset)
{
    bigint<4> v;
    // Maps 32 big-endian bytes at offset onto the four little-endian words. Byte 0 lands in the
    // top 8 bits of word 3, and byte 31 lands in the low 8 bits of word 0. Callers must supply at
    // least offset + 32 bytes, which padded() does.
    for (size_t i = 0; i < 32; ++i) v.data[(31 - i) / 8] |= uint64_t(in[offset + i]) << (8 * ((31 - i) % 8));
    return v;
}

void put_word(Bytes& out, const bigint<4>& v)
{
    // Inverse of word_at. It appends the top word's most significant byte first.
    for (size_t i = 0; i < 32; ++i) out.push_back(static_cast<unsigned char>(v.data[(31 - i) / 8] >> (8 * ((31 - i) % 8))));
}

std::optional<mcl_bn128_Fq> field_word(const Bytes& in, size_t offset)
{
    const bigint<4> v = word_at(in, offset);
    // Any coordinate that is not below q is rejected instead of being reduced.
    if (!(v < libff::mcl_bn128_modulus_q)) return std::nullopt;
    return mcl_bn128_Fq(v);
}

std::optional<mcl_bn128_G1> g1_at(const Bytes& in, size_t offset)
{
    const auto x = field_word(in, offset), y = field_word(in, offset + 32);
    if (!x || !y) return std::nullopt;
    mcl_bn128_G1 p;
    // The pair (0, 0) is the encoding of infinity and yields a default-constructed point. Any
    // other pair must lie on the curve.
    if (x->is_zero() && y->is_zero()) return p;
    p.pt = {*x, *y, mcl_bn128_Fq::one()};
    if (!p.is_well_formed()) return std::nullopt;
    return p;
}

// EIP-197: x_im, x_re, y_im, y_re.
std::optional<mcl_bn128_G2> g2_at(const Bytes& in, size_t offset)
{
    const auto xi = field_word(in, offset), xr = field_word(in, offset + 32);
    const auto yi = field_word(in, offset + 64), yr = field_word(in, offset + 96);
    if (!xi || !xr || !yi || !yr) return std::nullopt;
    mcl_bn128_G2 q;
    // Fq2 takes the real part first, so each coordinate's two words are swapped relative to the
    // input.
    const mcl_bn128_Fq2 x(*xr, *xi), y(*yr, *yi);
    if (x.is_zero() && y.is_zero()) return q;
    q.pt = {x, y, mcl_bn128_Fq2::one()};
    if (!q.is_well_formed()) return std::nullopt;
    // subgroup check on the exact path: k * q splits k through psi, valid only inside the subgroup
    if (!(libff::scalar_mul<mcl_bn128_G2, 4>(q, libff::mcl_bn128_modulus_r)).is_zero()) return std::nullopt;
    return q;
}

Bytes encode(mcl_bn128_G1 p)
{
    Bytes out;
    p.to_affine_coordinates();
    // Infinity encodes as 64 zero bytes. The point was normalised first so the affine X and Y can
    // be written directly.
    if (p.is_zero()) return Bytes(64, 0);
    put_word(out, p.pt.X.as_bigint());
    put_word(out, p.pt.Y.as_bigint());
    return out;
}

Bytes padded(Bytes in, size_t len)
{
    // Short inputs are padded with zero bytes up to len.
    in.resize(len, 0);
    return in;
}

nlohmann::json load(const std::string& name)
{
    std::ifstream f(std::string(OXEL_VECTORS_DIR) + "/bn254/" + name);
    // A missing file is reported by name. nlohmann::json::parse then throws on the empty stream.
    EXPECT_TRUE(f.good()) << name;
    return nlohmann::json::parse(f);
}

class PrecompileVectors : public CurveTest {};

TEST_F(PrecompileVectors, PointAddition)
{
    const auto cases = load("bn256Add.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const Bytes in = padded(from_hex(c["Input"]), 128);
        const auto a = g1_at(in, 0), b = g1_at(in, 64);
        ASSERT_TRUE(a && b) << c["Name"];
        EXPECT_EQ(to_hex(encode(*a + *b)), c["Expected"].get<std::string>()) << c["Name"];
        // b has Z = 1, so mixed_add applies, and it must agree with full addition.
        EXPECT_EQ(to_hex(encode(a->mixed_add(*b))), c["Expected"].get<std::string>()) << c["Name"];
    }
}

TEST_F(PrecompileVectors, ScalarMultiplication)
{
    const auto cases = load("bn256ScalarMul.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // 96 bytes: the point, then a 32-byte scalar.
        const Bytes in = padded(from_hex(c["Input"]), 96);
        const auto p = g1_at(in, 0);
        ASSERT_TRUE(p) << c["Name"];
        const bigint<4> s = word_at(in, 64);  // not reduced modulo r
        EXPECT_EQ(to_hex(encode(s * *p)), c["Expected"].get<std::string>()) << c["Name"];
    }
}

TEST_F(PrecompileVectors, PairingCheck)
{
    const auto cases = load("bn256Pairing.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const Bytes in = from_hex(c["Input"]);
        // Each pair takes 192 bytes: 64 for the G1 point and 128 for the G2 point.
        ASSERT_EQ(in.size() % 192, 0u) << c["Name"];
        libff::mcl_bn128_GT acc = libff::mcl_bn128_GT::one();
        for (size_t off = 0; off < in.size(); off += 192) {
            const auto p = g1_at(in, off);
            const auto q = g2_at(in, off + 64);
            ASSERT_TRUE(p && q) << c["Name"];
            // The Miller-loop outputs are multiplied first and exponentiated once. Empty input
            // leaves acc at one, so the check holds and the expected word is 1.
            acc = acc * libff::mcl_bn128_pp::miller_loop(libff::mcl_bn128_pp::precompute_G1(*p),
                                                         libff::mcl_bn128_pp::precompute_G2(*q));
        }
        const bool holds = libff::mcl_bn128_pp::final_exponentiation(acc) == libff::mcl_bn128_GT::one();
        Bytes expected(32, 0);
        // The precompile's answer is a 32-byte big-endian word holding 1 or 0.
        expected[31] = holds ? 1 : 0;
        EXPECT_EQ(to_hex(expected), c["Expected"].get<std::string>()) << c["Name"];
    }
}

}  // namespace
