/*
 * Bridges the alt_bn128 G1 and G2 point types to the module's mcl_bn128 points by copying the
 * projective X, Y, Z coordinates across, and uses that round trip to bring points to affine form.
 * The stream operators write each point as an affine record through raw_record, with a flag for
 * the point at infinity, and read such a record back into a point.
 */
#include <istream>
#include <ostream>

#include "libff/algebra/curves/alt_bn128/alt_bn128_pp.hpp"
#include "snark/curve/raw_point_record.hpp"

namespace libff {

namespace {

template <typename Point>
void write_point(std::ostream& out, const Point& g)
{
    // A copy, since g is const and going to affine coordinates rewrites X, Y and Z.
    Point copy = g;
    copy.to_affine_coordinates();
    raw_record::write_point(out, copy.is_zero(), copy.X, copy.Y);
}

// libff reads the marker as a formatted character: white space before it is
// skipped.
template <typename Point, typename F>
void read_point(std::istream& in, Point& g)
{
    in >> std::ws;
    bool at_infinity = false;
    F x, y;
    // When the record cannot be read, g is left as it was.
    if (!raw_record::read_point(in, 2, at_infinity, x, y)) return;
    // The record holds affine coordinates, so Z is one; the infinity flag gives zero() instead.
    g = at_infinity ? Point::zero() : Point(x, y, F::one());
}

}  // namespace

void init_alt_bn128_params()
{
    init_mcl_bn128_params();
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
    // The mcl point does the normalizing; the three coordinates go there and come back unchanged.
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
