#pragma once
// A digest of a board's whole constraint layout. Keys and the witnesses that
// peers build depend on the exact order of variables and constraints, so a
// layout change must be seen, not only a change of counts.

#include <string>

#include "snark/constraints/protoboard.hpp"
#include "snark/curve/field.hpp"

namespace oxel {

// BLAKE2b-256, as lowercase hexadecimal, over this byte string (integers
// little-endian): the number of variables, of public inputs and of
// constraints (8 bytes each); then for every constraint in order, for A, B
// and C in turn, its number of terms (8 bytes) and each term in order as its
// variable index (4 bytes) and its coefficient's integer (32 bytes). Terms
// are taken as they are stored: neither merged nor sorted.
std::string layoutFingerprint(const libsnark::protoboard<FieldT>& pb);

// BLAKE2b-256, as lowercase hexadecimal, over the number of variables (8
// bytes) and then every value of the full assignment in index order (the
// constant one first) as its integer (32 bytes). With the same key, equal
// assignments give equal proofs.
std::string assignmentFingerprint(const libsnark::protoboard<FieldT>& pb);

}  // namespace oxel
