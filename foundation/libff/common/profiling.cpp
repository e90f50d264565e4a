/*
 * Keeps per-name block timings and prints indented enter and leave lines, timed from
 * start_profiling. The two inhibit switches act separately: counters gates the shared maps, which
 * are taken under one mutex, and info gates printing. With both set, enter_block and leave_block
 * return at once. Indentation is counted per thread, and times come from the steady clock in
 * nanoseconds.
 */
#include "libff/common/profiling.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace libff {

bool inhibit_profiling_info = false;
bool inhibit_profiling_counters = false;

namespace {
// Guards the block tables: profiling may be switched on while several threads prove.
std::mutex profiling_mutex;
std::map<std::string, long long> block_start_time;
std::map<std::string, long long> block_total_time;
std::map<std::string, size_t> block_calls;
// thread_local, so nesting on one thread does not shift another thread's printed indent.
thread_local size_t indentation = 0;
// Zero until start_profiling runs, so earlier printed times count from the steady clock's epoch.
long long start_time = 0;
}  // namespace

long long get_nsec_time()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double get_real_time() { return double(get_nsec_time()) * 1e-9; }

void start_profiling()
{
    std::lock_guard<std::mutex> lock(profiling_mutex);
    start_time = get_nsec_time();
}

void print_indent()
{
    if (inhibit_profiling_info) return;
    for (size_t i = 0; i < indentation; ++i) std::printf("  ");
}

void print_time(const char* msg)
{
    if (inhibit_profiling_info) return;
    std::printf("(%0.4fs) %s\n", double(get_nsec_time() - start_time) * 1e-9, msg);
    std::fflush(stdout);
}

void print_header(const char* msg)
{
    if (inhibit_profiling_info) return;
    std::printf("\n================================================================================\n");
    std::printf("%s\n", msg);
    std::printf("================================================================================\n\n");
}

void enter_block(const std::string& msg, const bool indent)
{
    if (inhibit_profiling_counters && inhibit_profiling_info) return;
    const long long now = get_nsec_time();
    if (!inhibit_profiling_counters) {
        std::lock_guard<std::mutex> lock(profiling_mutex);
        // Keyed only by name, so entering the same name again, nested or on another thread,
        // overwrites the start. leave_block then measures from the latest enter.
        block_start_time[msg] = now;
        ++block_calls[msg];
    }
    if (!inhibit_profiling_info) {
        print_indent();
        std::printf("(enter) %-35s\t[%0.4fs]\n", msg.c_str(), double(now - start_time) * 1e-9);
        std::fflush(stdout);
    }
    if (indent) ++indentation;
}

void leave_block(const std::string& msg, const bool indent)
{
    if (inhibit_profiling_counters && inhibit_profiling_info) return;
    // The check against zero keeps an unmatched leave from wrapping the size_t counter.
    if (indent && indentation > 0) --indentation;
    const long long now = get_nsec_time();
    long long started = now;
    if (!inhibit_profiling_counters) {
        std::lock_guard<std::mutex> lock(profiling_mutex);
        auto it = block_start_time.find(msg);
        // A leave with no recorded enter keeps started = now and adds zero time.
        if (it != block_start_time.end()) started = it->second;
        block_total_time[msg] += now - started;
    }
    if (!inhibit_profiling_info) {
        print_indent();
        std::printf("(leave) %-35s\t[%0.4fs]\t(%0.4fs)\n", msg.c_str(), double(now - start_time) * 1e-9,
                    double(now - started) * 1e-9);
        std::fflush(stdout);
    }
}

}  // namespace libff
