// Several bucket sums run as one set of window jobs: each result against the
// plain sum, for any thread count, with threads joining started windows.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <omp.h>

#include <gtest/gtest.h>

#include "field_fixture.hpp"
#include "snark/curve/mcl_bn128_pp.hpp"
#include "snark/prover/multi_exp.hpp"
#include "snark/prover/window_jobs.hpp"

namespace engine_test {
namespace {

using libff::mcl_bn128_G1;
using libff::mcl_bn128_G2;

// Suite fixture that runs the field setup from FieldTest and then the curve's public parameters,
// once, before any test of the suite builds G1 or G2 points.
class WindowJobs : public FieldTest {
protected:
    static void SetUpTestSuite()
    {
        FieldTest::SetUpTestSuite();
        libff::mcl_bn128_pp::init_public_params();
    }
};

// Builds n points in an arithmetic progression p, p + step, p + 2·step, and so on. Only each
// stored copy is converted to affine coordinates; the running sum p keeps whatever form addition
// leaves it in.
template<typename T>
std::vector<T> affine_points(size_t n)
{
    std::vector<T> points(n);
    T p = T::random_element();
    const T step = T::random_element();
    for (size_t i = 0; i < n; ++i) {
        points[i] = p;
        points[i].to_affine_coordinates();
        p = p + step;
    }
    return points;
}

// Shared scalars as the prover lays them out: zeros and ones unflagged,
// canonical integers of the others recoded for the windows.
struct SharedScalars {
    // Field values for all n positions. The integers are filled only at used positions, and used
    // flags the positions that are neither zero nor one.
    std::vector<FieldT> values;
    std::vector<libff::bigint<4>> integers;
    libff::density_flags used;

    SharedScalars(size_t n, const libff::multi_exp_windows& windows) : values(n), integers(n), used(n)
    {
        for (size_t i = 0; i < n; ++i) {
            // 13 and 7 are coprime, so any 7 consecutive i cover every kind once. For example, i =
            // 0..6 gives kinds 0, 6, 5, 4, 3, 2, 1. Each such run therefore holds one zero, one
            // one, one minus one and four random values.
            const size_t kind = (i * 13) % 7;
            values[i] = kind == 0 ? FieldT::zero() : kind == 1 ? FieldT::one() : kind == 2 ? -FieldT::one()
                                                                                        : FieldT::random_element();
            // Minus one is flagged like any random value, since it is neither zero nor one.
            if (!values[i].is_zero() && values[i] != FieldT::one()) {
                used.set(i);
                integers[i] = values[i].as_bigint();
            }
        }
        // Recoding runs once, after every used integer is set. The same recoded array then serves
        // both the dense G1 sum and the sparse G2 sum.
        libff::recode_for_signed_digits(integers.data(), n, &used, windows);
    }

    // The sum over the used positions only (zeros and ones left out).
    template<typename T>
    T expected(const std::vector<T>& points, const std::vector<uint64_t>& index, size_t offset) const
    {
        // Sums with the field values rather than the recoded integers, so the expected value does
        // not depend on the recoding. Point i pairs with scalar offset + i when index is empty,
        // and with index[i] otherwise. For example, offset 7 pairs points[0] with scalar 7.
        T sum = T::zero();
        for (size_t i = 0; i < points.size(); ++i) {
            const size_t at = index.empty() ? offset + i : index[i];
            if (used.test(at)) {
                sum = sum + values[at] * points[i];
            }
        }
        return sum;
    }
};

TEST_F(WindowJobs, SumsSharingThreadsMatchThePlainSums)
{
    // n = 6000 gives 6000 G1 points and 1500 G2 points.
    const size_t n = 6000;
    const std::vector<mcl_bn128_G1> g1 = affine_points<mcl_bn128_G1>(n);
    const std::vector<mcl_bn128_G2> g2 = affine_points<mcl_bn128_G2>(n / 4);
    std::vector<uint64_t> spread(n / 4);
    for (size_t i = 0; i < spread.size(); ++i) {
        // spread runs 1, 4, 7, …, 3·1499 + 1 = 4498. It stays below n, so the indices never wrap
        // and are all distinct.
        spread[i] = (i * 3 + 1) % n;
    }
    // The OpenMP thread count is changed per case below and restored from this value at the end.
    const int saved = omp_get_max_threads();
    for (uint32_t c : {4u, 12u}) {
        const libff::multi_exp_windows windows = libff::windows_with_width(c);
        const SharedScalars scalars(n, windows);
        libff::bucket_sum_input<mcl_bn128_G1> dense;
        dense.points = g1.data();
        // The dense sum skips the first 7 scalars, so it pairs g1[0..5992] with scalars 7..5999,
        // which is 5993 pairs.
        dense.count = n - 7;
        dense.scalars = scalars.integers.data();
        dense.offset = 7;
        dense.used = &scalars.used;
        libff::bucket_sum_input<mcl_bn128_G2> sparse;
        sparse.points = g2.data();
        sparse.count = g2.size();
        sparse.scalars = scalars.integers.data();
        sparse.index = spread.data();
        sparse.used = &scalars.used;
        // Holds the same first n − 7 points the dense input covers, so expected() with offset 7
        // lines up with the sum.
        const std::vector<mcl_bn128_G1> dense_points(g1.begin(), g1.end() - 7);
        const mcl_bn128_G1 dense_expected = scalars.expected(dense_points, {}, 7);
        const mcl_bn128_G2 sparse_expected = scalars.expected(g2, spread, 0);
        for (int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            const libff::bucket_sum<mcl_bn128_G1> first(dense, windows);
            const libff::bucket_sum<mcl_bn128_G2> second(sparse, windows);
            // A default-constructed input. It must add no jobs, because the count below is two per
            // window, and it must still give zero.
            const libff::bucket_sum<mcl_bn128_G1> empty(libff::bucket_sum_input<mcl_bn128_G1>(), windows);
            std::vector<libff::window_job*> jobs;
            first.add_jobs(jobs);
            second.add_jobs(jobs);
            empty.add_jobs(jobs);
            // One job per window for each of the two non-empty sums.
            EXPECT_EQ(jobs.size(), 2u * windows.d);
            const size_t joins = libff::run_window_jobs(jobs);
            EXPECT_EQ(first.result(), dense_expected) << "c " << c << ", " << threads << " threads";
            EXPECT_EQ(second.result(), sparse_expected) << "c " << c << ", " << threads << " threads";
            EXPECT_TRUE(empty.result().is_zero());
            if (threads == 1) {
                // With a single thread there is no second thread to join a started window.
                EXPECT_EQ(joins, 0u);
            }
        }
    }
    omp_set_num_threads(saved);
}

// A job that counts the points handed out; with `wait`, its first chunk waits
// until a second chunk is taken, so an idle thread must join it.
class WaitingJob : public libff::window_job {
public:
    // taken_ holds one counter per point, so a test can check that each point was handed out
    // exactly once.
    WaitingJob(size_t points, bool wait) : window_job(points, 10, 1.0, 20), taken_(points), wait_(wait) {}

    std::vector<std::atomic<int>> taken_;
    std::atomic<int> chunks_seen_{0};
    std::atomic<int> closes_{0};

protected:
    void add_points(libff::bucket_store&, size_t, size_t begin, size_t end) override
    {
        for (size_t i = begin; i < end; ++i) {
            taken_[i].fetch_add(1);
        }
        // fetch_add returns the previous count, so only the caller of the first chunk waits. It
        // waits until a second chunk is counted or 20 seconds pass, which keeps a broken pool from
        // hanging the test.
        if (chunks_seen_.fetch_add(1) == 0 && wait_) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (chunks_seen_.load() < 2 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
    }
    // Counts window closes so a test can compare them with the pool's joins.
    void close(libff::bucket_store&, size_t) override { closes_.fetch_add(1); }

private:
    bool wait_;
};

TEST(WindowPool, IdleThreadsJoinAStartedWindow)
{
    WaitingJob job(1000, true);
    // One open job, no gated jobs, two threads.
    libff::window_pool pool({&job}, {}, 2);
#pragma omp parallel num_threads(2)
    // The first chunk blocks until a second chunk is taken. The other thread can only find work in
    // that same started window, which makes exactly one join.
    pool.work();
    EXPECT_EQ(pool.joins(), 1u);
    EXPECT_EQ(job.closes_.load(), 2);
    // Every point is taken once, even though two threads share the window.
    for (size_t i = 0; i < job.taken_.size(); ++i) {
        ASSERT_EQ(job.taken_[i].load(), 1) << "point " << i;
    }
}

TEST(WindowPool, GatedJobsWaitForTheGateAndCancelSkipsThem)
{
    WaitingJob first(30, false);
    WaitingJob gated(30, false);
    {
        // first is open at once, while gated waits for open_gate.
        libff::window_pool pool({&first}, {&gated}, 2);
        std::atomic<bool> gated_started_early{false};
#pragma omp parallel num_threads(2)
        {
            if (omp_get_thread_num() == 0) {
                // Thread 0 holds the gate shut for 50 ms while thread 1 works. Any chunk of the
                // gated job seen in that time is recorded before the gate opens, and then thread 0
                // joins in.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                gated_started_early = gated.chunks_seen_.load() != 0;
                pool.open_gate();
            }
            pool.work();
        }
        EXPECT_FALSE(gated_started_early.load());
        // The last point was taken, so the gated job ran to its end once the gate opened.
        EXPECT_EQ(gated.taken_[29].load(), 1);
    }
    WaitingJob skipped(30, false);
    // A pool whose only job is gated, cancelled before work runs, so work must not hand out any
    // chunk.
    libff::window_pool cancelled({}, {&skipped}, 1);
    cancelled.cancel();
    cancelled.work();
    EXPECT_EQ(skipped.chunks_seen_.load(), 0);
}

TEST_F(WindowJobs, NoJobsRunNothing)
{
    // An empty job list runs nothing and reports no joins.
    EXPECT_EQ(libff::run_window_jobs({}), 0u);
}

}  // namespace
}  // namespace engine_test
