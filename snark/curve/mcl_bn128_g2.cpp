#include "snark/curve/mcl_bn128_g2.hpp"

#include <iostream>

#include "snark/curve/bn_glv.hpp"
#include "snark/curve/coordinate_text.hpp"
#include "snark/curve/mcl_bn128_constants.hpp"

namespace libff {

mcl_bn128_G2::mcl_bn128_G2(const std::string& x0, const std::string& x1, const std::string& y0,
                           const std::string& y1, const std::string& z0, const std::string& z1)
{
    using bn254_detail::fq_from_text;
    pt.X.c0 = fq_from_text(x0);
    pt.X.c1 = fq_from_text(x1);
    pt.Y.c0 = fq_from_text(y0);
    pt.Y.c1 = fq_from_text(y1);
    pt.Z.c0 = fq_from_text(z0);
    pt.Z.c1 = fq_from_text(z1);
}

mcl_bn128_G2& mcl_bn128_G2::G2_zero()
{
    static mcl_bn128_G2 value;
    return value;
}

mcl_bn128_G2& mcl_bn128_G2::G2_one()
{
    static mcl_bn128_G2 value;
    return value;
}

std::vector<uint64_t>& mcl_bn128_G2::wnaf_window_table()
{
    static std::vector<uint64_t> table;
    return table;
}

std::vector<uint64_t>& mcl_bn128_G2::fixed_base_exp_window_table()
{
    static std::vector<uint64_t> table;
    return table;
}

void mcl_bn128_G2::print() const
{
    if (is_zero()) {
        std::cout << "O\n";
        return;
    }
    mcl_bn128_G2 copy(*this);
    copy.to_affine_coordinates();
    copy.print_coordinates();
}

void mcl_bn128_G2::print_coordinates() const
{
    using bn254_detail::fq_to_text;
    auto text = [](const mcl_bn128_Fq2& x) { return fq_to_text(x.c0, std::cout) + " " + fq_to_text(x.c1, std::cout); };
    std::cout << "(" << text(pt.X) << " : " << text(pt.Y) << " : " << text(pt.Z) << ")\n";
}

std::ostream& operator<<(std::ostream& out, const mcl_bn128_G2& g)
{
    g.write_raw(out);
    return out;
}

std::istream& operator>>(std::istream& in, mcl_bn128_G2& g)
{
    g.read_raw(in);
    return in;
}

}  // namespace libff

namespace libff {

mcl_bn128_G2 mcl_bn128_G2_mul(const bigint<4>& k, const mcl_bn128_G2& Q)
{
    auto endo = [](const mcl_bn128_G2& g) {
        mcl_bn128_G2 r;
        r.pt.X = g.pt.X.conjugate() * bn254_detail::twist_mul_by_q_X;
        r.pt.Y = g.pt.Y.conjugate() * bn254_detail::twist_mul_by_q_Y;
        r.pt.Z = g.pt.Z.conjugate();
        return r;
    };
    return bn254_detail::glv_scalar_mul(Q, k, bn254_detail::g2_lattice, endo);
}

}  // namespace libff
