#pragma once
// The generator's full proving key on libff's alt_bn128 curve, as libff
// writes it (raw Montgomery limbs, uncompressed points). Only read: the key
// converter turns it into a key on the system's curve.
//
// The reader refuses what a damaged, truncated or foreign stream would give:
// a failed read, a marker other than '0' or '1', a coordinate that is not a
// reduced field element, a point off its curve, a count larger than the rest
// of the stream can hold, sparse indices that are not increasing inside the
// domain, and index and value counts that differ.

#include <iosfwd>
#include <string>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/algebra/curves/alt_bn128/alt_bn128_pp.hpp"
#include "snark/keys/key_files.hpp"

namespace libsnark {

using alt_proving_key = r1cs_gg_ppzksnark_zok_proving_key<libff::alt_bn128_pp>;

std::istream& operator>>(std::istream& in, alt_proving_key& key);

}  // namespace libsnark

namespace ethsnarks {

// Throws when the file cannot be opened, is damaged or has trailing bytes.
template<>
libsnark::alt_proving_key loadFromFile<libsnark::alt_proving_key>(const std::string& path);

}  // namespace ethsnarks
