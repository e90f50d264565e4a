#pragma once
// The windows of one or several bucket sums, run as jobs on every thread. A
// thread takes the next job (largest first) and works through the window's
// points in chunks; once no job is left, it joins the running job with the
// most points still untaken, with buckets of its own, so the threads finish
// close together instead of waiting for the last window. Each participant
// adds its bucket total to the window's result: the result is the same for
// any split.

#include <atomic>
#include <cstddef>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "lib_utils/tarvik/utils/region_failure.hpp"

namespace libff {

// Bucket sets of each thread, one per type, made on first use and kept for
// the whole run (a thread reuses them for every window it works on).
class bucket_store {
public:
    explicit bucket_store(size_t threads) : sets_(threads) {}

    template<typename B>
    B& get(size_t thread, size_t count)
    {
        std::shared_ptr<void>& slot = sets_[thread][std::type_index(typeid(B))];
        if (!slot || static_cast<B*>(slot.get())->size() != count) {
            slot = std::make_shared<B>(count);
        }
        return *static_cast<B*>(slot.get());
    }

private:
    std::vector<std::unordered_map<std::type_index, std::shared_ptr<void>>> sets_;
};

class window_job {
public:
    // points: the window's point count, cut in chunks of chunk_points;
    // weight: cost of one point relative to a G1 point; join_points: the
    // share below which a new participant's bucket total costs more than it
    // saves.
    window_job(size_t points, size_t chunk_points, double weight, size_t join_points);
    virtual ~window_job() = default;

    double cost() const { return weight_ * static_cast<double>(points_); }
    // The untaken points per participant if one more joined, weighted; 0 when
    // joining does not pay.
    double join_gain() const;

    // Takes chunks until none is left, then adds this thread's bucket total to
    // the window's result. Returns false when no chunk was left to take.
    bool work(bucket_store& store, size_t thread);

protected:
    // Adds the points [begin, end) of the window to this thread's buckets.
    virtual void add_points(bucket_store& store, size_t thread, size_t begin, size_t end) = 0;
    // Adds the total of this thread's buckets to the result and empties them.
    virtual void close(bucket_store& store, size_t thread) = 0;

private:
    size_t points_;
    size_t chunk_points_;
    size_t chunks_;
    double weight_;
    size_t join_points_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> participants_{0};
};

// A set of jobs served to the threads that call work(), from one or several
// OpenMP teams. Gated jobs come after the others and start only once the
// gate is opened; cancel() stops the hand-out of jobs.
class window_pool {
public:
    // workers: the most threads that will call work().
    window_pool(const std::vector<window_job*>& jobs, const std::vector<window_job*>& gated, size_t workers);

    void open_gate();
    void cancel();
    // Runs jobs on the calling thread until none is left to take or join,
    // or the stop has begun (the caller then throws after its region).
    // Throws nothing, so it may run in any OpenMP region: the first failure
    // of a job (no memory for its buckets) is kept and cancels the pool.
    void work() noexcept;
    // Once every work() has returned: throws the failure that work() kept.
    void rethrow() const { failure_.rethrow(); }
    // How many times a thread joined a job that another thread had started.
    size_t joins() const { return joins_.load(); }

private:
    void work_jobs();
    bool wait_for_gate();
    window_job* best_to_join() const;

    std::vector<window_job*> order_;
    size_t ungated_;
    bucket_store store_;
    size_t workers_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> slots_{0};
    std::atomic<size_t> joins_{0};
    std::atomic<bool> open_{false};
    std::atomic<bool> cancelled_{false};
    tarvik::utils::RegionFailure failure_;
};

// Runs every job to its end on the OpenMP threads of the caller; returns how
// many times a thread joined a job that another thread had started. Throws
// InterruptError, after the parallel region, when the stop began, else the
// first failure of a job, after every thread has stopped.
size_t run_window_jobs(const std::vector<window_job*>& jobs);

}  // namespace libff
