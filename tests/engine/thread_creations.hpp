#pragma once
// Threads started in this test program (libgomp's team threads included):
// the program defines pthread_create itself and, as oxel_node does, routes
// it through the product's start_thread, on to the C library's.

namespace engine_test {

long threads_created();

// Refuses (EAGAIN, as for want of room) the next `count` thread starts that
// the product tries again: those of a thread holding a team lease, not the
// lease's own look at the room.
void refuse_retried_thread_starts(long count);
// Thread starts refused so far.
long thread_starts_refused();

}  // namespace engine_test
