#pragma once
// Proving-key files. Writes go to a temporary file in the same directory that
// is synced and renamed over the final name once complete (the directory
// synced after), so a crash never leaves a half-written key under that name.
// Reads reject damaged files (see key_stream.hpp) and trailing bytes.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "snark/keys/key_stream.hpp"

namespace ethsnarks {

// Throws when the file cannot be written, naming it and the reason ("Cannot
// write proving key file <path>: No space left on device"); no file of this
// write is then left, under path or as a temporary.
void writeToFile(const std::string& path, const libsnark::mcl_proving_key_nozk& key);
void writeToFile(const std::string& path, const libsnark::mcl_proving_key& key);

// Throws when the file cannot be opened, is not a regular file (opened
// without blocking, so a FIFO in its place is refused, not waited on) or is
// damaged; the error names the file.
template<typename KeyT>
KeyT loadFromFile(const std::string& path);

extern template libsnark::mcl_proving_key_nozk loadFromFile<libsnark::mcl_proving_key_nozk>(const std::string&);
extern template libsnark::mcl_proving_key loadFromFile<libsnark::mcl_proving_key>(const std::string&);

// The reduced key at path; a null path is refused.
libsnark::mcl_proving_key_nozk load_proving_key(const char* path);

// Writes through write() to path via a temporary file renamed into place.
// Every write, the write-back of each 64 MiB window ("write-back"), the syncs
// of the file and of its directory, the close and the rename are checked; a
// failure throws "Cannot write <what> file <path>: <reason>" (the step named
// unless it is a write) and leaves no temporary.
// Only the directory sync, after the rename, does not fail the write: the
// complete file stays, with a warning. The temporary file never outlives
// the call, nor the process when it ends during the write. An exception of
// write() passes through unchanged, and the orderly stop ends the write
// (InterruptError).
void write_file_atomically(const std::string& path, const std::string& what,
                           const std::function<void(std::ostream&)>& write);

// The write step of write_file_atomically on an open descriptor: write() into
// a buffered stream over fd, then flushed; a failed write throws as above
// with the system's reason. Neither syncs nor closes fd.
void write_to_descriptor(int fd, const std::string& path, const std::string& what,
                         const std::function<void(std::ostream&)>& write);

// Removes the temporary files of interrupted writes from dir: regular files
// named "<name>.tmp.<pid>.<n>" whose writer process is gone (or is this
// process, which no longer writes them). Returns how many were removed.
size_t remove_stale_temporaries(const std::string& dir);

}  // namespace ethsnarks
