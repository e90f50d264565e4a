#pragma once
// Sums s_0 P_0 + s_1 P_1 + ... over curve points and field scalars with the
// bucket (Pippenger) method: the 254-bit scalars are cut into d windows of c
// bits, read as signed digits in [-2^(c-1), 2^(c-1)]; each window sorts the
// points into 2^(c-1) buckets by the digit's size (negating the point for a
// negative digit), and a running sum over the buckets yields
// sum(j * bucket[j]). Windows are jobs shared by the threads (window_jobs.hpp),
// and several sums can run as one set of jobs (bucket_sum).
//
// Scalars are first turned into canonical integers in a caller-kept scratch
// list (libff::bigint<4>), at the same position as their point. The
// "mixed addition" forms add points whose scalar is 1 directly, skip scalar 0
// and flag the rest for the bucket phase.

#include <cstdint>
#include <memory>
#include <vector>

#include "groth16/sparse_vector.hpp"
#include "libff/algebra/fields/bigint.hpp"
#include "snark/prover/config.hpp"
#include "snark/prover/density.hpp"

namespace libff {

enum multi_exp_method {
    multi_exp_method_naive,
    multi_exp_method_naive_plain,
    multi_exp_method_bos_coster,
    multi_exp_method_BDLO12
};

using scalar_scratch = std::vector<bigint<4>>;

// Window width c and count d of signed c-bit digits covering 255 bits.
struct multi_exp_windows {
    uint32_t c;
    uint32_t d;
};
multi_exp_windows windows_with_width(uint32_t c);
// The width of the settings; multi_exp_c 0 means 16.
multi_exp_windows windows_of(const libsnark::Config& config);
// The width of the settings; with multi_exp_c 0 the cheapest width for this
// many points and threads (16 for large sums).
multi_exp_windows windows_for(const libsnark::Config& config, size_t points, uint32_t threads);

// One bucket sum laid out for the window jobs: point i has the recoded
// scalar scalars[index ? index[i] : offset + i] and takes part when `used`
// is null or flags that same position.
template<typename T>
struct bucket_sum_input {
    const T* points = nullptr;
    size_t count = 0;
    const bigint<4>* scalars = nullptr;
    const uint64_t* index = nullptr;
    size_t offset = 0;
    const density_flags* used = nullptr;
};

class window_job;

// The windows of one bucket sum as jobs (run_window_jobs), several sums
// possibly in one run; result() once they ran.
template<typename T>
class bucket_sum {
public:
    bucket_sum(const bucket_sum_input<T>& input, const multi_exp_windows& windows);
    ~bucket_sum();
    bucket_sum(const bucket_sum&) = delete;
    bucket_sum& operator=(const bucket_sum&) = delete;

    // Appends one job per window.
    void add_jobs(std::vector<window_job*>& jobs) const;
    // sum over windows k of 2^(k c) * window k.
    T result() const;

private:
    class job;
    multi_exp_windows windows_;
    std::vector<std::unique_ptr<job>> jobs_;
};

// Adds the signed-digit offset of the windows to the scalars at the used
// positions [0, count) (all when used is null), in parallel.
void recode_for_signed_digits(bigint<4>* scalars, size_t count, const density_flags* used,
                              const multi_exp_windows& windows);

// Bucket phase: sum of scratch[i] * P_i (only flagged points with density).
// Recodes the used scratch integers in place.
template<typename T, typename FieldT, bool with_density, multi_exp_method method>
T multi_exp_with_density(typename std::vector<T>::const_iterator begin, typename std::vector<T>::const_iterator end,
                         scalar_scratch& scratch, const density_flags& density, const libsnark::Config& config);

// Plain sum: converts every scalar, then the bucket phase.
template<typename T, typename FieldT, multi_exp_method method>
T multi_exp(typename std::vector<T>::const_iterator vec_start, typename std::vector<T>::const_iterator vec_end,
            typename std::vector<FieldT>::const_iterator scalar_start,
            typename std::vector<FieldT>::const_iterator scalar_end, scalar_scratch& scratch,
            const libsnark::Config& config);

// Sum with the 0/1 pre-pass; runs of different lengths are rejected.
template<typename T, typename FieldT, multi_exp_method method>
T multi_exp_with_mixed_addition(typename std::vector<T>::const_iterator vec_start,
                                typename std::vector<T>::const_iterator vec_end,
                                typename std::vector<FieldT>::const_iterator scalar_start,
                                typename std::vector<FieldT>::const_iterator scalar_end, scalar_scratch& scratch,
                                const libsnark::Config& config);

}  // namespace libff

namespace libsnark {

// Sum over the entries p of a sparse point list of scalar[position p] * point p,
// stopping at the first entry whose position is at or beyond the scalar count.
template<typename T, typename FieldT, libff::multi_exp_method method>
T kc_multi_exp_with_mixed_addition(const sparse_vector<T>& vec,
                                   typename std::vector<FieldT>::const_iterator scalar_start,
                                   typename std::vector<FieldT>::const_iterator scalar_end,
                                   libff::scalar_scratch& scratch, const Config& config);

}  // namespace libsnark

#include "snark/prover/multi_exp.tcc"
