// Local file generator: proves the block file of "local-fpath", then every
// entry of "local-fdir" whose name begins with "block", one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace oxel {
namespace local {

extern bool local_enable;
extern std::string block_file_path;
extern std::string block_file_dir;

// Threads the local run holds at once: its own, and the worker of the
// directory's entry it proves (joined before the next one starts). Its
// proofs' proving threads and teams are counted apart (see proof_team.hpp).
constexpr size_t kThreadsHeldAtOnce = 2;

// Body of the "proof-local" thread. A file that cannot be read or proved is
// logged, named on the line before its error, and the next one is tried;
// when any failed, the run counts as failed, and when the orderly stop left
// any unproved, as unfinished. An entry of the directory that is no regular
// file is skipped with a warning and fails nothing. A run given nothing to
// prove (no input, an empty path, a directory without a block file) fails.
// File names reach standard output and the log escaped.
void local_generator();

// Proves one block file; true when it was proved (and, with "verify",
// verified). A file above 16 MiB (the bound of a request body to the server)
// is refused by its size, unread. Failures are logged; only the orderly stop
// is thrown.
bool local_proof(const std::string& path, int32_t index);

}  // namespace local
}  // namespace oxel
