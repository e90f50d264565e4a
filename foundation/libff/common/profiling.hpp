// Profiling step markers of the proving libraries. While the inhibit switches
// are set (as in the running service) they record and print nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace libff {

extern bool inhibit_profiling_info;
extern bool inhibit_profiling_counters;

void start_profiling();
long long get_nsec_time();
double get_real_time();
void print_indent();
void print_time(const char* msg);
void print_header(const char* msg);
void enter_block(const std::string& msg, const bool indent = true);
void leave_block(const std::string& msg, const bool indent = true);

}  // namespace libff
