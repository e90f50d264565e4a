/*
 * Runs the windows of bucket sums as jobs across the caller's OpenMP threads. run_window_jobs
 * builds a window_pool and every thread calls work(), which runs work_jobs and cancels the pool if
 * a job fails. work_jobs hands out jobs through a shared atomic index, costliest first, with gated
 * jobs waiting for the gate. Once the list is used up, a thread joins the running job with the
 * highest join_gain. Inside a job, chunks come from its own atomic counter, and each participant's
 * buckets are folded in by close.
 */
#include "snark/prover/window_jobs.hpp"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"

namespace libff {

// The chunk size is at least 1 so the division cannot be by zero; chunks_ rounds up, e.g. 1000
// points in chunks of 300 give 4 chunks, the last holding 100.
window_job::window_job(size_t points, size_t chunk_points, double weight, size_t join_points)
    : points_(points),
      chunk_points_(std::max<size_t>(chunk_points, 1)),
      chunks_((points + chunk_points_ - 1) / chunk_points_),
      weight_(weight),
      join_points_(join_points)
{
}

double window_job::join_gain() const
{
    // next_ keeps growing past chunks_ because every failed fetch_add still increments it, so it
    // is clamped.
    const size_t taken = std::min(next_.load(std::memory_order_relaxed), chunks_);
    // The last chunk may be partial, so taken points are capped at points_. Example: 1000 points,
    // 4 of 100 taken, 2 participants: 600 left, share 200, gain weight*200 if join_points < 200.
    const size_t left = points_ - std::min(points_, taken * chunk_points_);
    const size_t share = left / (participants_.load(std::memory_order_relaxed) + 1);
    return share > join_points_ ? weight_ * static_cast<double>(share) : 0.0;
}

bool window_job::work(bucket_store& store, size_t thread)
{
    size_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks_) {
        return false;
    }
    // A thread counts as a participant only once it holds a chunk; a false return touched no
    // buckets, so it skips close.
    participants_.fetch_add(1, std::memory_order_relaxed);
    do {
        const size_t begin = chunk * chunk_points_;
        add_points(store, thread, begin, std::min(points_, begin + chunk_points_));
        chunk = next_.fetch_add(1, std::memory_order_relaxed);
    } while (chunk < chunks_);
    close(store, thread);
    return true;
}

namespace {

std::vector<window_job*> largest_first(const std::vector<window_job*>& jobs)
{
    std::vector<window_job*> order(jobs);
    std::stable_sort(order.begin(), order.end(),
                     [](const window_job* a, const window_job* b) { return a->cost() > b->cost(); });
    return order;
}

}  // namespace

window_pool::window_pool(const std::vector<window_job*>& jobs, const std::vector<window_job*>& gated, size_t workers)
    : order_(largest_first(jobs)), ungated_(order_.size()), store_(std::max<size_t>(workers, 1)), workers_(workers)
{
    const std::vector<window_job*> later = largest_first(gated);
    order_.insert(order_.end(), later.begin(), later.end());
    // Without gated jobs the gate starts open, so best_to_join scans every job.
    if (gated.empty()) {
        open_ = true;
    }
}

void window_pool::open_gate()
{
    open_.store(true, std::memory_order_release);
}

void window_pool::cancel()
{
    cancelled_.store(true, std::memory_order_release);
    // Opening the gate wakes threads sleeping in wait_for_gate so they see the cancel and return.
    open_.store(true, std::memory_order_release);
}

bool window_pool::wait_for_gate()
{
    while (!open_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return !cancelled_.load(std::memory_order_acquire);
}

window_job* window_pool::best_to_join() const
{
    // Before the gate opens, only ungated jobs can have started.
    const size_t started = open_.load(std::memory_order_acquire) ? order_.size() : ungated_;
    window_job* best = nullptr;
    double best_gain = 0;
    for (size_t i = 0; i < started; ++i) {
        const double gain = order_[i]->join_gain();
        if (gain > best_gain) {
            best = order_[i];
            best_gain = gain;
        }
    }
    return best;
}

void window_pool::work() noexcept
{
    failure_.run([this] { work_jobs(); }, [this] { cancel(); });
}

void window_pool::work_jobs()
{
    // Each thread gets its own slot, which selects its bucket sets in store_.
    const size_t slot = slots_.fetch_add(1, std::memory_order_relaxed);
    TCHECK_LT(slot, workers_) << "more window workers than planned";
    // Once the stop has begun no job is started: the caller throws after
    // its parallel region.
    while (!cancelled_.load(std::memory_order_acquire) && !tarvik::utils::is_interrupted()) {
        const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i < order_.size()) {
            if (i >= ungated_ && !wait_for_gate()) {
                return;
            }
            order_[i]->work(store_, slot);
            continue;
        }
        window_job* best = best_to_join();
        if (best == nullptr) {
            return;
        }
        if (best->work(store_, slot)) {
            joins_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

size_t run_window_jobs(const std::vector<window_job*>& jobs)
{
    if (jobs.empty()) {
        return 0;
    }
    const int threads = std::max(1, omp_get_max_threads());
    window_pool pool(jobs, {}, static_cast<size_t>(threads));
#pragma omp parallel num_threads(threads)
    pool.work();
    // The stop is checked after the parallel region, then any kept failure is rethrown.
    tarvik::utils::interrupt_point();
    pool.rethrow();
    return pool.joins();
}

}  // namespace libff
