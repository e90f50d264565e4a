#include "snark/prover/prover.hpp"

#include <algorithm>
#include <cstdio>

#include <omp.h>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/region_failure.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "libff/common/profiling.hpp"
#include "snark/keys/json_export.hpp"
#include "snark/prover/cpu_ranges.hpp"
#include "snark/prover/multi_exp.hpp"
#include "snark/prover/qap_witness_map.hpp"

namespace libsnark {

using ppT = libff::mcl_bn128_pp;
using FieldT = Fr<ppT>;

namespace {

// The key must have been made for this circuit: its queries are indexed by the
// circuit's sizes.
void check_key_fits(const ProverContext<ppT>& context, const std::vector<FieldT>& assignment)
{
    TCHECK(context.pk != nullptr && context.cs != nullptr && context.domain != nullptr)
        << "prover context is not prepared";
    const auto& pk = *context.pk;
    const auto& cs = *context.cs;
    const size_t m = context.domain->m;
    TVALIDATE_EQ(assignment.size(), cs.num_variables() + 1) << "assignment does not match the constraint system";
    TVALIDATE_GE(pk.H_query.size(), m - 1) << "proving key does not fit the circuit: H_query too short";
    TVALIDATE_EQ(pk.L_query.size(), cs.num_variables() - cs.num_inputs())
        << "proving key does not fit the circuit: L_query length differs from the auxiliary input count";
    TVALIDATE(pk.A_query.is_valid()) << "proving key A_query is malformed";
    TVALIDATE(pk.B_query.is_valid()) << "proving key B_query is malformed";
}

// Canonical integers of values[0, count) into out; with `used`, values 0 and
// 1 are left out and the others flagged.
void canonical_scalars(const FieldT* values, size_t count, libff::bigint<4>* out, libff::density_flags* used)
{
    const FieldT zero = FieldT::zero();
    const FieldT one = FieldT::one();
    const auto ranges = get_cpu_ranges(0, static_cast<uint32_t>(count));
    const int pieces = static_cast<int>(ranges.size());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < pieces; ++r) {
        for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
            if (used != nullptr) {
                if (values[i] == zero || values[i] == one) {
                    continue;
                }
                used->set(i);
            }
            out[i] = values[i].as_bigint();
        }
    }
}

// The entries before the first one whose position is at or beyond count.
template<typename T>
size_t sparse_limit(const sparse_vector<T>& vec, size_t count)
{
    TVALIDATE_EQ(vec.indices.size(), vec.values.size()) << "sparse list: index and value counts differ";
    return static_cast<size_t>(std::find_if(vec.indices.begin(), vec.indices.end(),
                                            [count](uint64_t i) { return i >= count; }) -
                               vec.indices.begin());
}

// A sparse query's points up to position count, taken with the scalars at their positions.
template<typename T>
libff::bucket_sum_input<T> sparse_input(const sparse_vector<T>& vec, size_t count, const libff::bigint<4>* scalars,
                                        const libff::density_flags& used)
{
    libff::bucket_sum_input<T> input;
    input.points = vec.values.data();
    input.count = sparse_limit(vec, count);
    input.scalars = scalars;
    input.index = vec.indices.data();
    input.used = &used;
    return input;
}

// The sum of the points whose scalar is one (key points are affine).
template<typename T>
T unit_total(const libff::bucket_sum_input<T>& input, const FieldT* values)
{
    const FieldT one = FieldT::one();
    const auto ranges = get_cpu_ranges(0, static_cast<uint32_t>(input.count));
    const int pieces = static_cast<int>(ranges.size());
    std::vector<T> partial(ranges.size(), T::zero());
    // Arithmetic in place: nothing in the loop allocates or throws.
#pragma omp parallel for schedule(static)
    for (int r = 0; r < pieces; ++r) {
        T acc = T::zero();
        for (uint32_t i = ranges[r].first; i < ranges[r].second; ++i) {
            const size_t at = input.index != nullptr ? static_cast<size_t>(input.index[i]) : input.offset + i;
            if (values[at] == one) {
                acc = acc.mixed_add(input.points[i]);
            }
        }
        partial[r] = acc;
    }
    T total = T::zero();
    for (const T& p : partial) {
        total = total + p;
    }
    return total;
}

// Threads of the witness map while the others start on the windows: half of
// them (a power of two, for the transforms' four-way splits); 0 when the
// map runs first on all threads (few threads, or no room for nested teams).
int witness_map_threads(int threads)
{
    if (threads < 4 || omp_get_max_active_levels() - omp_get_active_level() < 3) {
        return 0;
    }
    int half = 1;
    while (half * 4 <= threads) {
        half *= 2;
    }
    return half;
}

}  // namespace

r1cs_gg_ppzksnark_zok_proof<ppT> r1cs_gg_ppzksnark_zok_prover(ProverContext<ppT>& context,
                                                             const std::vector<FieldT>& assignment)
{
    check_key_fits(context, assignment);
    const auto& pk = *context.pk;
    const auto& cs = *context.cs;
    const size_t m = context.domain->m;
    const size_t N = cs.num_variables();
    const size_t P = cs.num_inputs();

    libff::enter_block("Call to r1cs_gg_ppzksnark_zok_prover");
    // The four sums are independent: their windows share the threads, the
    // largest first, while the witness map computes H on some of them (H's
    // windows wait for it). A, B and L take their scalars from the
    // assignment, whose canonical integers are made once.
    libff::enter_block("Prepare the scalars");
    const int threads = std::max(1, omp_get_max_threads());
    libff::density_flags used(N + 1);
    libff::bigint<4>* scalars = context.scalars.data();
    canonical_scalars(assignment.data(), N + 1, scalars, &used);
    const libff::multi_exp_windows windows =
        libff::windows_for(context.config, used.count(), static_cast<uint32_t>(threads));
    libff::recode_for_signed_digits(scalars, N + 1, &used, windows);
    const libff::multi_exp_windows h_windows = libff::windows_for(context.config, m - 1, static_cast<uint32_t>(threads));
    libff::bigint<4>* h_scalars = context.h_scalars.data();

    const auto a_input = sparse_input(pk.A_query, N + 1, scalars, used);
    const auto b_input = sparse_input(pk.B_query, N + 1, scalars, used);
    libff::bucket_sum_input<G1<ppT>> l_input;
    l_input.points = pk.L_query.data();
    l_input.count = pk.L_query.size();
    l_input.scalars = scalars;
    l_input.offset = P + 1;
    l_input.used = &used;
    libff::bucket_sum_input<G1<ppT>> h_input;
    h_input.points = pk.H_query.data();
    h_input.count = m - 1;
    h_input.scalars = h_scalars;
    const G1<ppT> a_units = unit_total(a_input, assignment.data());
    const G2<ppT> b_units = unit_total(b_input, assignment.data());
    const G1<ppT> l_units = unit_total(l_input, assignment.data());
    libff::leave_block("Prepare the scalars");

    const libff::bucket_sum<G1<ppT>> a_sum(a_input, windows);
    const libff::bucket_sum<G2<ppT>> b_sum(b_input, windows);
    const libff::bucket_sum<G1<ppT>> l_sum(l_input, windows);
    const libff::bucket_sum<G1<ppT>> h_sum(h_input, h_windows);
    std::vector<libff::window_job*> jobs;
    a_sum.add_jobs(jobs);
    b_sum.add_jobs(jobs);
    l_sum.add_jobs(jobs);
    std::vector<libff::window_job*> h_jobs;
    h_sum.add_jobs(h_jobs);
    libff::window_pool pool(jobs, h_jobs, static_cast<size_t>(threads));

    auto compute_h = [&] {
        libff::enter_block("Compute the polynomial H");
        r1cs_to_qap_witness_map<FieldT>(context.domain, cs, assignment, context.aA, context.aB, context.aH);
        TVALIDATE(!context.aH[m - 2].is_zero()) << "H's top coefficient is zero: the witness does not fit";
        TVALIDATE(context.aH[m - 1].is_zero()) << "H is not divisible: the witness does not satisfy the system";
        TVALIDATE(context.aH[m].is_zero()) << "H is not divisible: the witness does not satisfy the system";
        canonical_scalars(context.aH.data(), m - 1, h_scalars, nullptr);
        libff::recode_for_signed_digits(h_scalars, m - 1, nullptr, h_windows);
        libff::leave_block("Compute the polynomial H");
    };

    libff::enter_block("Compute the proof");
    const int h_threads = witness_map_threads(threads);
    if (h_threads == 0) {
        compute_h();
        pool.open_gate();
#pragma omp parallel num_threads(threads)
        pool.work();
    } else {
        // One thread computes H on a nested team of h_threads, then brings
        // that team to the windows; the others start on the windows at once.
        // A failure of H cancels the windows (pool.work() keeps its own).
        tarvik::utils::RegionFailure h_failure;
#pragma omp parallel num_threads(threads - h_threads + 1)
        {
            if (omp_get_thread_num() == 0) {
                h_failure.run(
                    [&] {
                        omp_set_num_threads(h_threads);
                        compute_h();
                        pool.open_gate();
                    },
                    [&] { pool.cancel(); });
                if (!h_failure.failed()) {
#pragma omp parallel num_threads(h_threads)
                    pool.work();
                }
            } else {
                pool.work();
            }
        }
        h_failure.rethrow();
    }
    // The windows stop being taken once the stop has begun: the sums may be partial.
    tarvik::utils::interrupt_point();
    pool.rethrow();
    const G1<ppT> evaluation_At = a_units + a_sum.result();
    const G2<ppT> evaluation_Bt = b_units + b_sum.result();
    const G1<ppT> evaluation_Ht = h_sum.result();
    const G1<ppT> evaluation_Lt = l_units + l_sum.result();

    r1cs_gg_ppzksnark_zok_proof<ppT> proof;
    proof.g_A = pk.alpha_g1 + evaluation_At;
    proof.g_B = pk.beta_g2 + evaluation_Bt;
    proof.g_C = evaluation_Ht + evaluation_Lt;
    libff::leave_block("Compute the proof");
    libff::leave_block("Call to r1cs_gg_ppzksnark_zok_prover");

    const size_t q_bits = libff::mcl_bn128_Fq::num_bits;
    libff::print_indent();
    printf("* G1 elements in proof: %zu\n", proof.G1_size());
    libff::print_indent();
    printf("* G2 elements in proof: %zu\n", proof.G2_size());
    libff::print_indent();
    printf("* Proof size in bits: %zu\n", proof.G1_size() * (q_bits + 1) + proof.G2_size() * (2 * q_bits + 1));
    return proof;
}

}  // namespace libsnark

namespace ethsnarks {

std::string prove(libsnark::ProverContext<libff::mcl_bn128_pp>& context,
                  const libsnark::protoboard<libff::mcl_bn128_Fr>& pb)
{
    const std::vector<libff::mcl_bn128_Fr> public_inputs = pb.primary_input();
    const auto proof = libsnark::r1cs_gg_ppzksnark_zok_prover(context, pb.full_variable_assignment());
    return proof_to_json(proof, public_inputs);
}

}  // namespace ethsnarks
