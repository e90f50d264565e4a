#pragma once
// Points of the curve: constant (EdwardsPoint) and on the board
// (VariablePointT). The identity is (0, 1).

#include <string>

#include "ethsnarks/jubjub/params.hpp"

namespace ethsnarks {
namespace jubjub {

class EdwardsPoint {
public:
    FieldT x;
    FieldT y;

    EdwardsPoint() : x(FieldT::zero()), y(FieldT::one()) {}
    EdwardsPoint(const FieldT& x, const FieldT& y) : x(x), y(y) {}

    static EdwardsPoint infinity() { return EdwardsPoint(); }
    static EdwardsPoint base(const Params& params) { return EdwardsPoint(params.Gx, params.Gy); }

    bool operator==(const EdwardsPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const EdwardsPoint& other) const { return !(*this == other); }

    EdwardsPoint neg() const { return EdwardsPoint(-x, y); }
    // Affine addition; the law is complete for points on the curve.
    EdwardsPoint add(const EdwardsPoint& other, const Params& params) const;
    EdwardsPoint dbl(const Params& params) const { return add(*this, params); }
};

class VariablePointT {
public:
    VariableT x;
    VariableT y;

    // Allocates x, then y.
    VariablePointT(ProtoboardT& pb, const std::string& annotation_prefix);
    VariablePointT(const VariableT& x, const VariableT& y) : x(x), y(y) {}
};

}  // namespace jubjub
}  // namespace ethsnarks
