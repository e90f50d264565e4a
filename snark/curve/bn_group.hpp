// The member set shared by the two point types of the curve module (CRTP base):
// a point of one Jacobian curve template plus the operations the proving
// templates expect of a curve group.
#pragma once

#include <cstdint>
#include <iostream>
#include <vector>

#include "libff/algebra/field_utils/field_utils.hpp"
#include "snark/curve/ec_jacobian.hpp"
#include "snark/curve/mcl_bn128_init.hpp"
#include "snark/curve/raw_point_record.hpp"

namespace libff {

template <typename Derived, typename F, typename Params>
class bn_group {
public:
    using point_type = ec_jacobian<F, Params>;
    using base_field = mcl_bn128_Fq;
    using scalar_field = mcl_bn128_Fr;

    point_type pt;  // X, Y, Z; all zero by default: the point at infinity

    bn_group() = default;
    constexpr explicit bn_group(const point_type& p) : pt(p) {}

    static Derived zero() { return Derived::distinguished_zero(); }
    static Derived one() { return Derived::distinguished_one(); }

    bool is_zero() const { return pt.is_zero(); }
    bool is_special() const { return pt.is_zero() || pt.z_is_one(); }
    bool is_well_formed() const { return pt.is_on_curve(); }

    void to_affine_coordinates() { pt.normalize(); }
    void to_special() { pt.normalize(); }

    // Normalises every point with one field inversion; no point may be at infinity.
    static void batch_to_special_all_non_zeros(std::vector<Derived>& vec)
    {
        std::vector<F> z_vec;
        z_vec.reserve(vec.size());
        for (const auto& el : vec) z_vec.emplace_back(el.pt.Z);
        bn_batch_invert<F>(z_vec);
        for (size_t i = 0; i < vec.size(); ++i) vec[i].pt.normalize_with_inverse(z_vec[i]);
    }

    Derived operator+(const Derived& other) const
    {
        Derived r;
        point_type::add(r.pt, pt, other.pt);
        return r;
    }
    Derived add(const Derived& other) const { return *this + other; }
    Derived gpu_add(const Derived& other) const { return *this + other; }
    // The operand need not be affine; affine operands take the cheaper formula.
    Derived mixed_add(const Derived& other) const
    {
        Derived r;
        point_type::add_mixed(r.pt, pt, other.pt);
        return r;
    }
    Derived dbl() const
    {
        Derived r;
        point_type::dbl(r.pt, pt);
        return r;
    }
    Derived operator-() const
    {
        Derived r;
        if (!is_zero()) {
            r.pt = pt;
            r.pt.Y = -pt.Y;
        }
        return r;
    }
    Derived operator-(const Derived& other) const { return *this + (-other); }

    bool operator==(const Derived& other) const { return pt.equals(other.pt); }
    bool operator!=(const Derived& other) const { return !pt.equals(other.pt); }

    // A uniformly random multiple of the generator (double-and-add from bit 255 down).
    static Derived random_element()
    {
        const bigint<4> k = scalar_field::random_element().as_bigint();
        const Derived& base = Derived::distinguished_one();
        Derived result = zero();
        bool found_one = false;
        for (long i = 255; i >= 0; --i) {
            if (found_one) result = result.dbl();
            if (k.test_bit(size_t(i))) {
                found_one = true;
                result = result + base;
            }
        }
        return result;
    }

    static size_t size_in_bits() { return base_field::size_in_bits() + 1; }
    static bigint<4> base_field_char() { return base_field::field_char(); }
    static bigint<4> order() { return scalar_field::field_char(); }

    // Raw stream record (raw_point_record.hpp) of the affine form with X, Y and Z.
    void write_raw(std::ostream& out) const
    {
        point_type copy = pt;
        copy.normalize();
        raw_record::write_point(out, copy.is_zero(), copy.X, copy.Y, copy.Z);
    }
    void read_raw(std::istream& in);
};

// Z is not read back: it is one for every affine point.
template <typename Derived, typename F, typename Params>
void bn_group<Derived, F, Params>::read_raw(std::istream& in)
{
    bool at_infinity = false;
    F x, y;
    if (!raw_record::read_point(in, 3, at_infinity, x, y)) return;
    if (at_infinity) {
        pt = point_type::infinity();
        return;
    }
    pt.X = x;
    pt.Y = y;
    pt.Z = F::one();
}

}  // namespace libff
