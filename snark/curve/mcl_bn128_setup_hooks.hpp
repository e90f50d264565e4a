// Set-up steps of the curve module that live beside the types they fill (internal).
#pragma once

namespace libff {
namespace bn254_detail {

// Derived tower constants: Frobenius coefficients, square-root exponents.
void init_tower_constants();
// Distinguished points, window tables and the GT identity.
void init_curve_points();

}  // namespace bn254_detail
}  // namespace libff
