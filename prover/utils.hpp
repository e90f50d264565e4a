// Shared pieces of the front ends.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace oxel {

// Records that a front end ended, or finished its work, because of an error;
// the process then exits with a status other than 0.
void mark_frontend_failed();
bool frontend_failed();

// Records that a front end left input it was given unfinished because the
// orderly stop came first (a server or client waiting for work leaves none).
void mark_frontend_interrupted();

// The process's exit status once the front ends have ended: 128 + the
// signal's number when a front end left input unfinished because a signal
// stopped the run (130 for SIGINT, 143 for SIGTERM); otherwise 1 when a
// front end failed or left input unfinished; otherwise 0.
int frontend_exit_status();

// Runs a front-end body; an error (not the orderly stop) that ends it is
// recorded before it leaves for the thread wrapper.
void run_frontend(void (*body)());

enum class FileRead { Done, OpenFailed, NotRegular, TooLarge, GrewTooLarge };

// Reads a regular file of at most `bound` bytes into text. The kind is
// looked at before the open (a socket or a symbolic link that leads nowhere
// is NotRegular, not OpenFailed). The open never waits (a FIFO without a
// writer would block it for ever) and the kind and size are taken again from
// the opened file itself, so an entry swapped after the first look cannot
// block either; at most bound + 1 bytes are read, should the file grow
// meanwhile. `size`, when given, gets the size the check found.
FileRead read_regular_file(const std::string& path, std::string& text, size_t bound = SIZE_MAX,
                           uint64_t* size = nullptr);

// Reads a whole regular file as one JSON document (nesting bounded); throws
// naming the path when the file cannot be read.
nlohmann::json read_json_file(const std::string& path);

}  // namespace oxel
