#pragma once
// Points from elsewhere into the system's curve module: libff alt_bn128
// points (the same curve, so the coordinates carry over) and JSON points of
// other provers' key files.

#include <nlohmann/json.hpp>

#include "libff/algebra/curves/alt_bn128/alt_bn128_pp.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"

namespace ethsnarks {

libff::mcl_bn128_G1 G1T_alt2mcl(const libff::alt_bn128_G1& point);
libff::mcl_bn128_G2 G2T_alt2mcl(const libff::alt_bn128_G2& point);

// [X, Y, Z] as texts (decimal or "0x" hexadecimal), Jacobian; Z "0" is the
// point at infinity. Throws on a value of another shape, a text that is not
// a coordinate, or a point off the curve.
libff::mcl_bn128_G1 readG1(const nlohmann::json& input);
// [[X.c0, X.c1], [Y.c0, Y.c1], [Z.c0, Z.c1]]: the real half first.
libff::mcl_bn128_G2 readG2(const nlohmann::json& input);

}  // namespace ethsnarks
