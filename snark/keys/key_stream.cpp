#include "snark/keys/key_stream.hpp"

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/checked_stream.hpp"

namespace libsnark {

namespace {

using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

constexpr uint64_t kG1Record = 97;
constexpr uint64_t kG2Record = 193;

template<typename T>
constexpr uint64_t record_size();
template<>
constexpr uint64_t record_size<mcl_bn128_G1>()
{
    return kG1Record;
}
template<>
constexpr uint64_t record_size<mcl_bn128_G2>()
{
    return kG2Record;
}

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

// Reads one key part after another and refuses anything a writer of this
// format cannot have produced.
class checked_reader {
public:
    explicit checked_reader(std::istream& in) : stream_(in, "proving key stream: ") {}

    uint64_t number(const char* what) { return stream_.number("the ", what, " count"); }

    template<typename T>
    void point(T& p, const char* what)
    {
        stream_.point(p, what);
    }

    template<typename T>
    void points(std::vector<T>& v, uint64_t count, const char* what)
    {
        stream_.require_room(count, record_size<T>(), what);
        v.clear();
        v.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            stream_.read_point(v[i], what);
        }
        check_on_curve(v, what);
    }

    template<typename T>
    void list(std::vector<T>& v, const char* what)
    {
        points(v, number(what), what);
    }

    template<typename T>
    void sparse(sparse_vector<T>& v, const char* what)
    {
        v.domain_size_ = number(what);
        const uint64_t index_count = number(what);
        stream_.require_room(index_count, 2, what);
        v.indices.clear();
        v.indices.resize(index_count);
        for (uint64_t i = 0; i < index_count; ++i) {
            v.indices[i] = number(what);
        }
        const uint64_t value_count = number(what);
        TVALIDATE_EQ(index_count, value_count) << "proving key stream: index and value counts differ in " << what;
        points(v.values, value_count, what);
        TVALIDATE(v.is_valid()) << "proving key stream: indices not increasing inside the domain in " << what;
    }

    // The commitments of the full key's B query: G2 record, then G1 record.
    void commitments(std::vector<knowledge_commitment<mcl_bn128_G2, mcl_bn128_G1>>& v, uint64_t count,
                     const char* what)
    {
        stream_.require_room(count, kG1Record + kG2Record, what);
        v.clear();
        v.resize(count);
        for (auto& entry : v) {
            point(entry.g, what);
            point(entry.h, what);
        }
    }

private:
    template<typename T>
    void check_on_curve(const std::vector<T>& v, const char* what)
    {
        const int64_t n = static_cast<int64_t>(v.size());
        bool all_on_curve = true;
#pragma omp parallel for schedule(static) reduction(&& : all_on_curve)
        for (int64_t i = 0; i < n; ++i) {
            if (!v[i].is_well_formed()) {
                all_on_curve = false;
            }
        }
        TVALIDATE(all_on_curve) << "proving key stream: point off the curve in " << what;
    }

    checked_stream stream_;
};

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

std::istream& operator>>(std::istream& in, mcl_proving_key_nozk& key)
{
    std::cout << "Start loading pk" << std::endl;
    checked_reader reader(in);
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
    checked_reader reader(in);
    reader.point(key.alpha_g1, "alpha_g1");
    reader.point(key.beta_g1, "beta_g1");
    reader.point(key.beta_g2, "beta_g2");
    reader.point(key.delta_g1, "delta_g1");
    reader.point(key.delta_g2, "delta_g2");
    reader.list(key.A_query, "A_query");
    key.B_query.domain_size_ = reader.number("B_query");
    const uint64_t index_count = reader.number("B_query");
    key.B_query.indices.clear();
    for (uint64_t i = 0; i < index_count; ++i) {
        key.B_query.indices.push_back(reader.number("B_query"));
    }
    const uint64_t value_count = reader.number("B_query");
    TVALIDATE_EQ(index_count, value_count) << "proving key stream: index and value counts differ in B_query";
    reader.commitments(key.B_query.values, value_count, "B_query");
    TVALIDATE(key.B_query.is_valid()) << "proving key stream: B_query indices not increasing inside the domain";
    reader.list(key.H_query, "H_query");
    reader.list(key.L_query, "L_query");
    return in;
}

}  // namespace libsnark
