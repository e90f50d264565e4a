#pragma once
// Square roots in the circuit field, in the optional form the gadgets use;
// the arithmetic is the field's own (Tonelli-Shanks, always terminates).

#include <optional>

#include "snark/curve/field.hpp"

namespace ethsnarks {

// True when v is 0 or a square.
inline bool is_square(const FieldT& v) { return v.is_square(); }

// A square root of v (0 for 0), or nothing when v is not a square.
inline std::optional<FieldT> field_sqrt(const FieldT& v)
{
    if (v.is_zero()) return FieldT::zero();
    const FieldT root = v.sqrt();  // zero exactly for a non-residue here
    if (root.is_zero()) return std::nullopt;
    return root;
}

}  // namespace ethsnarks
