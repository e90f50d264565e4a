#pragma once
// The one reader of the proving-key streams, for the system's curve types and
// for libff's alt_bn128 types alike: numbers in decimal followed by one byte,
// points as raw records (raw_point_record.hpp), lists as a count and that many
// points, sparse lists as domain size, index count, indices, value count,
// values. Only the point records differ between the two forms.
//
// It refuses what a damaged, truncated or foreign stream would give: a failed
// read, a marker other than '0' or '1', a coordinate that is not a reduced
// field element, a point off its curve, a count larger than the rest of the
// stream can hold, index and value counts that differ, and sparse indices
// that are not increasing inside their domain.

#include <cstdint>
#include <istream>
#include <type_traits>
#include <vector>

#include "groth16/r1cs_gg_ppzksnark_zok.hpp"
#include "libff/common/stop_checks.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "snark/keys/checked_stream.hpp"

namespace libsnark {

// How one form lays out its point records.
struct point_record_format {
    const char* prefix;        // starts every error text
    uint64_t g1_record;        // bytes of a G1 record
    uint64_t g2_record;        // bytes of a G2 record
    bool space_before_points;  // libff allows white space before a marker
};

template<typename G1, typename G2>
class key_stream_reader {
public:
    key_stream_reader(std::istream& in, const point_record_format& format)
        : stream_(in, format.prefix), format_(format)
    {
    }

    uint64_t number(const char* what) { return stream_.number("a number in ", what, ""); }

    // One point, checked on its curve.
    template<typename T>
    void point(T& p, const char* what)
    {
        skip_space();
        stream_.point(p, what);
    }

    template<typename T>
    void list(std::vector<T>& v, const char* what)
    {
        points(v, number(what), what);
    }

    template<typename T>
    void sparse(sparse_vector<T>& v, const char* what)
    {
        const uint64_t count = indices(v, what);
        points(v.values, count, what);
        check_indices(v, what);
    }

    // Sparse list of knowledge commitments: G2 record, then G1 record.
    void commitments(sparse_vector<knowledge_commitment<G2, G1>>& v, const char* what)
    {
        const uint64_t count = indices(v, what);
        stream_.require_room(count, format_.g1_record + format_.g2_record, what);
        v.values.clear();
        v.values.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            libff::stop_check(i);
            point(v.values[i].g, what);
            point(v.values[i].h, what);
        }
        check_indices(v, what);
    }

private:
    void skip_space()
    {
        if (format_.space_before_points) {
            stream_.stream() >> std::ws;
        }
    }

    template<typename T>
    uint64_t record_size() const
    {
        return std::is_same<T, G1>::value ? format_.g1_record : format_.g2_record;
    }

    // Domain size and indices; returns the value count, equal to the index count.
    template<typename T>
    uint64_t indices(sparse_vector<T>& v, const char* what)
    {
        v.domain_size_ = number(what);
        const uint64_t index_count = number(what);
        stream_.require_room(index_count, 2, what);
        v.indices.clear();
        v.indices.resize(index_count);
        for (uint64_t& index : v.indices) {
            index = number(what);
        }
        const uint64_t value_count = number(what);
        TVALIDATE_EQ(index_count, value_count) << format_.prefix << "index and value counts differ in " << what;
        return value_count;
    }

    template<typename T>
    void check_indices(const sparse_vector<T>& v, const char* what)
    {
        TVALIDATE(v.is_valid()) << format_.prefix << "indices not increasing inside the domain in " << what;
    }

    // count points; the curve checks run in parallel once all are read.
    // A large key is read for many seconds: the orderly stop ends the read
    // (InterruptError).
    template<typename T>
    void points(std::vector<T>& v, uint64_t count, const char* what)
    {
        stream_.require_room(count, record_size<T>(), what);
        v.clear();
        v.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            libff::stop_check(i);
            skip_space();
            stream_.read_point(v[i], what);
        }
        const int64_t n = static_cast<int64_t>(v.size());
        bool all_on_curve = true;
        // Curve arithmetic on the points read: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static) reduction(&& : all_on_curve)
        for (int64_t i = 0; i < n; ++i) {
            if (!v[i].is_well_formed()) {
                all_on_curve = false;
            }
        }
        TVALIDATE(all_on_curve) << format_.prefix << "point off the curve in " << what;
    }

    checked_stream stream_;
    point_record_format format_;
};

// The generator's full key: alpha_g1, beta_g1, beta_g2, delta_g1, delta_g2,
// the A list, the B commitments, the H and L lists.
template<typename ppT>
void read_full_proving_key(std::istream& in, r1cs_gg_ppzksnark_zok_proving_key<ppT>& key,
                           const point_record_format& format)
{
    key_stream_reader<G1<ppT>, G2<ppT>> reader(in, format);
    reader.point(key.alpha_g1, "alpha_g1");
    reader.point(key.beta_g1, "beta_g1");
    reader.point(key.beta_g2, "beta_g2");
    reader.point(key.delta_g1, "delta_g1");
    reader.point(key.delta_g2, "delta_g2");
    reader.list(key.A_query, "A_query");
    reader.commitments(key.B_query, "B_query");
    reader.list(key.H_query, "H_query");
    reader.list(key.L_query, "L_query");
}

}  // namespace libsnark
