/*
 * Parses, prints and serializes G1 points, and multiplies them by 256-bit scalars. A vector
 * streams as a decimal count line followed by raw records, and the reader refuses counts the
 * remaining input cannot hold. mcl_bn128_G1_mul builds odd multiples sharing one Z and maps them
 * through the endomorphism. It then splits k into two signed parts and sums both signed-window
 * digit strings in one pass.
 */
#include "snark/curve/mcl_bn128_g1.hpp"

#include <algorithm>
#include <iostream>

#include "snark/curve/bn_glv.hpp"
#include "snark/curve/endo_scalar_mul.hpp"
#include "snark/curve/coordinate_text.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"

namespace libff {

mcl_bn128_G1::mcl_bn128_G1(const std::string& X, const std::string& Y, const std::string& Z)
{
    pt.X = bn254_detail::fq_from_text(X);
    pt.Y = bn254_detail::fq_from_text(Y);
    pt.Z = bn254_detail::fq_from_text(Z);
}

void mcl_bn128_G1::print() const
{
    if (is_zero()) {
        std::cout << "O\n";
        return;
    }
    // Works on a copy so the caller's projective coordinates stay as they were.
    mcl_bn128_G1 copy(*this);
    copy.to_affine_coordinates();
    copy.print_coordinates();
}

void mcl_bn128_G1::print_coordinates() const
{
    using bn254_detail::fq_to_text;
    std::cout << "(" << fq_to_text(pt.X, std::cout) << " : " << fq_to_text(pt.Y, std::cout) << " : "
              << fq_to_text(pt.Z, std::cout) << ")\n";
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_G1& g)
{
    g.write_raw(out);
    return out;
}

std::istream& operator>>(std::istream& in, mcl_bn128_G1& g)
{
    g.read_raw(in);
    return in;
}

std::ostream& operator<<(std::ostream& out, const std::vector<mcl_bn128_G1>& v)
{
    out << v.size() << "\n";
    for (const auto& g : v) out << g;
    return out;
}

std::istream& operator>>(std::istream& in, std::vector<mcl_bn128_G1>& v)
{
    constexpr size_t record = 97;
    v.clear();
    uint64_t count = 0;
    in >> count;
    // Consumes the newline the writer puts after the count.
    in.get();
    if (!in) return in;
    // Never trust the count for memory: it must fit in what the stream still holds.
    const long long left = bn254_detail::remaining_bytes(in);
    // With 1000 bytes left, at most 1000 / 97 = 10 records are accepted.
    if (left >= 0 && count > uint64_t(left) / record) {
        in.setstate(std::ios::failbit);
        return in;
    }
    // When the stream cannot report its size, reservation is capped at 65536 entries, and the
    // vector grows past that as records arrive.
    v.reserve(left >= 0 ? size_t(count) : size_t(std::min<uint64_t>(count, 1u << 16)));
    for (uint64_t i = 0; i < count; ++i) {
        mcl_bn128_G1 g;
        in >> g;
        if (!in) return in;
        v.emplace_back(g);
    }
    return in;
}

}  // namespace libff

namespace libff {

mcl_bn128_G1 mcl_bn128_G1_mul(const bigint<4>& k, const mcl_bn128_G1& P)
{
    using Pt = mcl_bn128_G1::point_type;
    constexpr unsigned w = 5;
    constexpr size_t n = size_t(1) << (w - 2);
    Pt table[2][n];
    mcl_bn128_Fq zc;
    if (!bn254_detail::odd_multiples_common_z<false>(P.pt, table[0], zc)) return mcl_bn128_G1::zero();
    for (size_t i = 0; i < n; ++i) {
        const Pt& t = table[0][i];
        table[1][i] = {t.X * bn254_detail::g1_endo_beta, t.Y, t.Z};  // (beta x, y) = lambda (x, y)
    }
    bigint<4> part[2];
    bool neg[2];
    bn254_detail::glv_split(bn254_detail::g1_lattice, k, part[0], neg[0], part[1], neg[1]);
    int digits[2][129];
    size_t len = 0;
    for (int d = 0; d < 2; ++d) {
        // A negative part is handled by negating Y across that table, since -P = (X : -Y : Z).
        if (neg[d])
            for (auto& t : table[d]) t.Y = -t.Y;
        // Only the low two limbs feed the digits, so each part is taken to fit in 128 bits,
        // matching the 129-entry digit arrays.
        bigint<2> low;
        low.data[0] = part[d].data[0];
        low.data[1] = part[d].data[1];
        len = std::max(len, bn254_detail::window_digits(digits[d], low, w));
    }
    mcl_bn128_G1 result;
    bn254_detail::joint_window_sum(result.pt, table, digits, len);
    // The table was summed with the shared zc left out of Z. Multiplying it back restores the true
    // point, and the identity is left alone.
    if (!result.is_zero()) result.pt.Z = result.pt.Z * zc;
    return result;
}

}  // namespace libff
