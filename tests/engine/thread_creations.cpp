#include "thread_creations.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

std::atomic<long> created{0};

}  // namespace

// The program is linked with its symbols exported, so libgomp's and the C++
// library's calls come here first.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const create_fn next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
    const int status = next(thread, attr, start, arg);
    if (status == 0) {
        created.fetch_add(1, std::memory_order_relaxed);
    }
    return status;
}

namespace engine_test {

long threads_created() { return created.load(std::memory_order_relaxed); }

}  // namespace engine_test
