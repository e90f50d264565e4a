#include "snark/prover/window_jobs.hpp"

#include <omp.h>

#include <algorithm>

namespace libff {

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
    const size_t taken = std::min(next_.load(std::memory_order_relaxed), chunks_);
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
    participants_.fetch_add(1, std::memory_order_relaxed);
    do {
        const size_t begin = chunk * chunk_points_;
        add_points(store, thread, begin, std::min(points_, begin + chunk_points_));
        chunk = next_.fetch_add(1, std::memory_order_relaxed);
    } while (chunk < chunks_);
    close(store, thread);
    return true;
}

size_t run_window_jobs(const std::vector<window_job*>& jobs)
{
    if (jobs.empty()) {
        return 0;
    }
    std::vector<window_job*> order(jobs);
    std::stable_sort(order.begin(), order.end(),
                     [](const window_job* a, const window_job* b) { return a->cost() > b->cost(); });
    const int threads = std::max(1, omp_get_max_threads());
    bucket_store store(static_cast<size_t>(threads));
    std::atomic<size_t> next{0};
    std::atomic<size_t> joins{0};
#pragma omp parallel num_threads(threads)
    {
        const size_t thread = static_cast<size_t>(omp_get_thread_num());
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i < order.size()) {
                order[i]->work(store, thread);
                continue;
            }
            window_job* best = nullptr;
            double best_gain = 0;
            for (window_job* job : order) {
                const double gain = job->join_gain();
                if (gain > best_gain) {
                    best = job;
                    best_gain = gain;
                }
            }
            if (best == nullptr) {
                break;
            }
            if (best->work(store, thread)) {
                joins.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    return joins.load();
}

}  // namespace libff
