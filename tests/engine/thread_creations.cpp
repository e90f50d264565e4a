#include "thread_creations.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "prover/proof_team.hpp"

namespace {

std::atomic<long> created{0};
std::atomic<long> refusals_left{0};
std::atomic<long> refused{0};

// The C library's start, unless a refusal is due.
int start_or_refuse(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    static const oxel::ThreadStart next = reinterpret_cast<oxel::ThreadStart>(dlsym(RTLD_NEXT, "pthread_create"));
    if (oxel::thread_starts_retried()) {
        long left = refusals_left.load();
        while (left > 0) {
            if (refusals_left.compare_exchange_weak(left, left - 1)) {
                refused.fetch_add(1);
                return EAGAIN;
            }
        }
    }
    return next(thread, attr, start, arg);
}

}  // namespace

// The program is linked with its symbols exported, so libgomp's and the C++
// library's calls come here first.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    const int status = oxel::start_thread(start_or_refuse, thread, attr, start, arg);
    if (status == 0) {
        created.fetch_add(1, std::memory_order_relaxed);
    }
    return status;
}

namespace engine_test {

long threads_created() { return created.load(std::memory_order_relaxed); }

void refuse_retried_thread_starts(long count) { refusals_left.store(count); }

long thread_starts_refused() { return refused.load(); }

}  // namespace engine_test
