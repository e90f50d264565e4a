#include "snark/keys/converters/alt_key_stream.hpp"

#include <cstdint>
#include <fstream>
#include <istream>
#include <vector>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/checked_stream.hpp"

namespace libsnark {

namespace {

using libff::alt_bn128_G1;
using libff::alt_bn128_G2;

// Smallest record of a point: the marker and two or four coordinates.
template<typename T>
constexpr uint64_t record_size()
{
    return std::is_same<T, alt_bn128_G1>::value ? 65 : 129;
}

class alt_reader {
public:
    explicit alt_reader(std::istream& in) : stream_(in, "alt_bn128 proving key: ") {}

    uint64_t number(const char* what) { return stream_.number("a number in ", what, ""); }

    // libff separates points with line feeds.
    template<typename T>
    void point(T& p, const char* what)
    {
        stream_.stream() >> std::ws;
        stream_.point(p, what);
    }

    template<typename T>
    void list(std::vector<T>& v, const char* what)
    {
        const uint64_t count = number(what);
        stream_.require_room(count, record_size<T>(), what);
        v.assign(count, T());
        for (T& p : v) {
            point(p, what);
        }
    }

    void commitments(sparse_vector<knowledge_commitment<alt_bn128_G2, alt_bn128_G1>>& v, const char* what)
    {
        v.domain_size_ = number(what);
        const uint64_t index_count = number(what);
        stream_.require_room(index_count, 2, what);
        v.indices.assign(index_count, 0);
        for (uint64_t& index : v.indices) {
            index = number(what);
        }
        const uint64_t value_count = number(what);
        TVALIDATE_EQ(index_count, value_count) << "alt_bn128 proving key: index and value counts differ in " << what;
        stream_.require_room(value_count, record_size<alt_bn128_G1>() + record_size<alt_bn128_G2>(), what);
        v.values.assign(value_count, {});
        for (auto& entry : v.values) {
            point(entry.g, what);
            point(entry.h, what);
        }
        TVALIDATE(v.is_valid()) << "alt_bn128 proving key: indices not increasing inside the domain in " << what;
    }

private:
    checked_stream stream_;
};

}  // namespace

std::istream& operator>>(std::istream& in, alt_proving_key& key)
{
    alt_reader reader(in);
    reader.point(key.alpha_g1, "alpha_g1");
    reader.point(key.beta_g1, "beta_g1");
    reader.point(key.beta_g2, "beta_g2");
    reader.point(key.delta_g1, "delta_g1");
    reader.point(key.delta_g2, "delta_g2");
    reader.list(key.A_query, "A_query");
    reader.commitments(key.B_query, "B_query");
    reader.list(key.H_query, "H_query");
    reader.list(key.L_query, "L_query");
    return in;
}

}  // namespace libsnark

namespace ethsnarks {

template<>
libsnark::alt_proving_key loadFromFile<libsnark::alt_proving_key>(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    TVALIDATE(in.is_open()) << "Cannot open proving key file: " << path;
    libsnark::alt_proving_key key;
    libsnark::operator>>(in, key);
    TVALIDATE(in.peek() == std::char_traits<char>::eof()) << "proving key file has trailing bytes: " << path;
    return key;
}

}  // namespace ethsnarks
