#pragma once
// Parameters of a twisted Edwards curve a*x^2 + y^2 = 1 + d*x^2*y^2 over the
// circuit field, with a base point. The defaults are Baby Jubjub with the
// ethsnarks EdDSA base point.

#include "ethsnarks/ethsnarks.hpp"

namespace ethsnarks {
namespace jubjub {

class Params {
public:
    // Base point, then the curve coefficients, then the Montgomery form.
    FieldT Gx;
    FieldT Gy;
    FieldT a;
    FieldT d;
    FieldT montgomery_A;
    FieldT montgomery_scale;

    Params();
};

}  // namespace jubjub
}  // namespace ethsnarks
