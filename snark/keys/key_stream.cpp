/*
 * Writes and reads the proving keys in their stream form. Writers put each number in decimal
 * followed by a line feed, and leave each point to its own operator<<. Readers hand the whole key
 * to key_stream_reader, which checks every count, marker, coordinate and index against kFormat.
 * The order of fields written must match the order read, point by point and list by list.
 */
#include "snark/keys/key_stream.hpp"

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/key_stream_reader.hpp"

namespace libsnark {

namespace {

using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

// Records carry X, Y and Z.
const point_record_format kFormat{"proving key stream: ", 97, 193, false};

// Mirrors key_stream_reader::sparse: the domain size, the index count and each index on its own
// line, then the value count and the raw point records. The reader rejects a stream whose two
// counts differ.
template<typename T>
void write_sparse(std::ostream& out, const sparse_vector<T>& v)
{
    out << v.domain_size_ << "\n";
    out << v.indices.size() << "\n";
    for (uint64_t index : v.indices) {
        out << index << "\n";
    }
    out << v.values.size() << "\n";
    for (const T& value : v.values) {
        out << value;
    }
}

template<typename T>
void write_list(std::ostream& out, const std::vector<T>& v)
{
    out << v.size() << "\n";
    for (const T& value : v) {
        out << value;
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const sparse_vector<mcl_bn128_G1>& v)
{
    write_sparse(out, v);
    return out;
}

std::ostream& operator<<(std::ostream& out, const sparse_vector<mcl_bn128_G2>& v)
{
    write_sparse(out, v);
    return out;
}

std::ostream& operator<<(std::ostream& out, const mcl_proving_key_nozk& key)
{
    out << key.alpha_g1 << key.beta_g1 << key.beta_g2 << key.delta_g1 << key.delta_g2;
    write_sparse(out, key.A_query);
    write_sparse(out, key.B_query);
    write_list(out, key.H_query);
    write_list(out, key.L_query);
    return out;
}

// Reads field by field in the order operator<< writes. A damaged stream throws from the reader and
// leaves the fields already read filled in.
std::istream& operator>>(std::istream& in, mcl_proving_key_nozk& key)
{
    std::cout << "Start loading pk" << std::endl;
    key_stream_reader<mcl_bn128_G1, mcl_bn128_G2> reader(in, kFormat);
    reader.point(key.alpha_g1, "alpha_g1");
    reader.point(key.beta_g1, "beta_g1");
    reader.point(key.beta_g2, "beta_g2");
    reader.point(key.delta_g1, "delta_g1");
    reader.point(key.delta_g2, "delta_g2");
    reader.sparse(key.A_query, "A_query");
    reader.sparse(key.B_query, "B_query");
    reader.list(key.H_query, "H_query");
    reader.list(key.L_query, "L_query");
    return in;
}

std::ostream& operator<<(std::ostream& out, const mcl_proving_key& key)
{
    out << key.alpha_g1 << key.beta_g1 << key.beta_g2 << key.delta_g1 << key.delta_g2;
    write_list(out, key.A_query);
    // The B commitments are written by hand: each entry is its g record and then its h record, the
    // order key_stream_reader::commitments reads them back in.
    out << key.B_query.domain_size_ << "\n";
    out << key.B_query.indices.size() << "\n";
    for (uint64_t index : key.B_query.indices) {
        out << index << "\n";
    }
    out << key.B_query.values.size() << "\n";
    for (const auto& entry : key.B_query.values) {
        out << entry.g << entry.h;
    }
    write_list(out, key.H_query);
    write_list(out, key.L_query);
    return out;
}

std::istream& operator>>(std::istream& in, mcl_proving_key& key)
{
    read_full_proving_key(in, key, kFormat);
    return in;
}

}  // namespace libsnark
