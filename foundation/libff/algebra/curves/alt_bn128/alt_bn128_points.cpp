#include <istream>
#include <ostream>

#include "libff/algebra/curves/alt_bn128/alt_bn128_pp.hpp"

namespace libff {

namespace {

void write_raw(std::ostream& out, const alt_bn128_Fq& x)
{
    out.write(reinterpret_cast<const char*>(x.mont_repr.data), sizeof(x.mont_repr.data));
}

void write_raw(std::ostream& out, const alt_bn128_Fq2& x)
{
    write_raw(out, x.c0);
    write_raw(out, x.c1);
}

// Reads one coordinate; a value not below q is a damaged stream.
void read_raw(std::istream& in, alt_bn128_Fq& x)
{
    in.read(reinterpret_cast<char*>(x.mont_repr.data), sizeof(x.mont_repr.data));
    if (in && !(x.mont_repr < mcl_bn128_modulus_q)) in.setstate(std::ios::failbit);
}

void read_raw(std::istream& in, alt_bn128_Fq2& x)
{
    read_raw(in, x.c0);
    read_raw(in, x.c1);
}

template <typename Point>
void write_point(std::ostream& out, const Point& g)
{
    Point copy = g;
    copy.to_affine_coordinates();
    out.put(copy.is_zero() ? '1' : '0');
    write_raw(out, copy.X);
    write_raw(out, copy.Y);
}

template <typename Point, typename F>
void read_point(std::istream& in, Point& g)
{
    char marker = 0;
    in >> marker;
    F x, y;
    read_raw(in, x);
    read_raw(in, y);
    if (!in) return;
    if (marker == '0') {
        g = Point(x, y, F::one());
    } else {
        g = Point::zero();
    }
}

}  // namespace

void init_alt_bn128_params()
{
    if (mcl_bn128_modulus_q.is_zero()) init_mcl_bn128_params();
}

mcl_bn128_G1 alt_bn128_G1::to_mcl() const
{
    mcl_bn128_G1 r;
    r.pt.X = X;
    r.pt.Y = Y;
    r.pt.Z = Z;
    return r;
}

alt_bn128_G1 alt_bn128_G1::from_mcl(const mcl_bn128_G1& point)
{
    return alt_bn128_G1(point.pt.X, point.pt.Y, point.pt.Z);
}

void alt_bn128_G1::to_affine_coordinates()
{
    mcl_bn128_G1 p = to_mcl();
    p.to_affine_coordinates();
    *this = from_mcl(p);
}

mcl_bn128_G2 alt_bn128_G2::to_mcl() const
{
    mcl_bn128_G2 r;
    r.pt.X = X;
    r.pt.Y = Y;
    r.pt.Z = Z;
    return r;
}

alt_bn128_G2 alt_bn128_G2::from_mcl(const mcl_bn128_G2& point)
{
    return alt_bn128_G2(point.pt.X, point.pt.Y, point.pt.Z);
}

void alt_bn128_G2::to_affine_coordinates()
{
    mcl_bn128_G2 p = to_mcl();
    p.to_affine_coordinates();
    *this = from_mcl(p);
}

std::ostream& operator<<(std::ostream& out, const alt_bn128_G1& g)
{
    write_point(out, g);
    return out;
}

std::istream& operator>>(std::istream& in, alt_bn128_G1& g)
{
    read_point<alt_bn128_G1, alt_bn128_Fq>(in, g);
    return in;
}

std::ostream& operator<<(std::ostream& out, const alt_bn128_G2& g)
{
    write_point(out, g);
    return out;
}

std::istream& operator>>(std::istream& in, alt_bn128_G2& g)
{
    read_point<alt_bn128_G2, alt_bn128_Fq2>(in, g);
    return in;
}

}  // namespace libff
