/*
 * Implements EdwardsPoint's affine addition and the allocation of a board point's two variables.
 */
#include "ethsnarks/jubjub/point.hpp"

namespace ethsnarks {
namespace jubjub {

EdwardsPoint EdwardsPoint::add(const EdwardsPoint& other, const Params& params) const {
    const FieldT x1x2 = x * other.x;
    const FieldT y1y2 = y * other.y;
    const FieldT dxy = params.d * x1x2 * y1y2;
    // When either operand is the identity (0, 1), dxy is 0, so both divisors are 1 and the other
    // point comes back unchanged.
    return EdwardsPoint((x * other.y + y * other.x) * (FieldT::one() + dxy).inverse(),
                        (y1y2 - params.a * x1x2) * (FieldT::one() - dxy).inverse());
}

VariablePointT::VariablePointT(ProtoboardT& pb, const std::string& annotation_prefix) {
    x.allocate(pb, FMT(annotation_prefix, ".x"));
    y.allocate(pb, FMT(annotation_prefix, ".y"));
}

}  // namespace jubjub
}  // namespace ethsnarks
