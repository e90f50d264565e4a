#include "snark/curve/mcl_bn128_setup_hooks.hpp"

namespace libff {
namespace bn254_detail {
void init_curve_points() {}
}  // namespace bn254_detail
}  // namespace libff
