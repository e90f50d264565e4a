#pragma once
// Stream form of the proving keys: numbers in decimal followed by one byte
// (a line feed when written), points as raw records (97 bytes in G1, 193 in
// G2), sparse lists as domain size, index count, indices, value count, values.
//
// The readers reject what a damaged or truncated file would give: a failed
// read, a marker other than '0' or '1', a coordinate that is not a reduced
// field element, a point off its curve, a count larger than the rest of the
// stream can hold, or a sparse list whose indices are not increasing and
// inside its domain. A rejected stream throws; the key is then unusable.

#include <iosfwd>

#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/keys/proving_key_nozk.hpp"

namespace libsnark {

using mcl_proving_key_nozk = r1cs_gg_ppzksnark_zok_proving_key_nozk<libff::mcl_bn128_pp>;
using mcl_proving_key = r1cs_gg_ppzksnark_zok_proving_key<libff::mcl_bn128_pp>;

std::ostream& operator<<(std::ostream& out, const sparse_vector<libff::mcl_bn128_G1>& v);
std::ostream& operator<<(std::ostream& out, const sparse_vector<libff::mcl_bn128_G2>& v);

// Reduced key: prints "Start loading pk" before reading.
std::ostream& operator<<(std::ostream& out, const mcl_proving_key_nozk& key);
std::istream& operator>>(std::istream& in, mcl_proving_key_nozk& key);

// Full key of the generator.
std::ostream& operator<<(std::ostream& out, const mcl_proving_key& key);
std::istream& operator>>(std::istream& in, mcl_proving_key& key);

}  // namespace libsnark
