#pragma once
// Threads started in this test program (libgomp's team threads included):
// the program defines pthread_create itself, forwarding to the C library's.

namespace engine_test {

long threads_created();

}  // namespace engine_test
