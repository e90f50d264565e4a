// Raw point records of the key streams, shared by the system's curve types
// and the libff-shaped alt_bn128 types: a marker byte ('1' at infinity, '0'
// otherwise), then coordinates of the affine form as raw Montgomery limbs,
// least significant first (an Fq2 coordinate as c0, then c1). The system's
// records carry X, Y and Z, libff's only X and Y.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>

#include "snark/curve/mcl_bn128_init.hpp"

namespace libff {
namespace raw_record {

inline void write_coordinate(std::ostream& out, const mcl_bn128_Fq& x)
{
    out.write(reinterpret_cast<const char*>(x.mont_repr.data), sizeof(x.mont_repr.data));
}

inline void write_coordinate(std::ostream& out, const mcl_bn128_Fq2& x)
{
    write_coordinate(out, x.c0);
    write_coordinate(out, x.c1);
}

// False when the limbs read are not a reduced field element.
inline bool read_coordinate(std::istream& in, mcl_bn128_Fq& x)
{
    in.read(reinterpret_cast<char*>(x.mont_repr.data), sizeof(x.mont_repr.data));
    return x.mont_repr < mcl_bn128_modulus_q;
}

inline bool read_coordinate(std::istream& in, mcl_bn128_Fq2& x)
{
    const bool c0 = read_coordinate(in, x.c0);
    const bool c1 = read_coordinate(in, x.c1);
    return c0 && c1;
}

// The marker, then the coordinates of an affine point (ignored at infinity
// by readers, but always written).
template <typename F, typename... Rest>
void write_point(std::ostream& out, bool at_infinity, const F& x, const Rest&... rest)
{
    out.put(at_infinity ? '1' : '0');
    write_coordinate(out, x);
    (write_coordinate(out, rest), ...);
}

// Reads a record of `stored` coordinates (2 or 3) and keeps the first two.
// Any marker other than '0' means infinity. Returns false, with the stream
// failed, when the record is cut short or x or y is not a reduced field
// element; x and y are then unspecified.
template <typename F>
bool read_point(std::istream& in, int stored, bool& at_infinity, F& x, F& y)
{
    char marker = 0;
    in.get(marker);
    bool reduced = read_coordinate(in, x);
    reduced = read_coordinate(in, y) && reduced;
    for (int i = 2; i < stored; ++i) {
        F unused;
        read_coordinate(in, unused);
    }
    if (!in) return false;
    if (!reduced) {
        in.setstate(std::ios::failbit);
        return false;
    }
    at_infinity = marker != '0';
    return true;
}

}  // namespace raw_record
}  // namespace libff
