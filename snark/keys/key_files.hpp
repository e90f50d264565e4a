#pragma once
// Proving-key files. Writes go to a temporary file in the same directory that
// is renamed over the final name once complete, so a crash never leaves a
// half-written key under that name. Reads reject damaged files (see
// key_stream.hpp) and trailing bytes.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "snark/keys/key_stream.hpp"

namespace ethsnarks {

// Reports nothing when the file cannot be written (an ERROR line is logged
// and no file appears under path).
void writeToFile(const std::string& path, const libsnark::mcl_proving_key_nozk& key);
void writeToFile(const std::string& path, const libsnark::mcl_proving_key& key);

// Throws when the file cannot be opened, is not a regular file (opened
// without blocking, so a FIFO in its place is refused, not waited on) or is
// damaged.
template<typename KeyT>
KeyT loadFromFile(const std::string& path);

extern template libsnark::mcl_proving_key_nozk loadFromFile<libsnark::mcl_proving_key_nozk>(const std::string&);
extern template libsnark::mcl_proving_key loadFromFile<libsnark::mcl_proving_key>(const std::string&);

// The reduced key at path; a null path is refused.
libsnark::mcl_proving_key_nozk load_proving_key(const char* path);

// Writes text to path through a temporary file renamed into place; false
// (and an ERROR line) when it cannot be written. The temporary file never
// outlives the call, nor the process when it ends during the write.
bool write_file_atomically(const std::string& path, const std::string& what,
                           const std::function<void(std::ostream&)>& write);

// Removes the temporary files of interrupted writes from dir: regular files
// named "<name>.tmp.<pid>.<n>" whose writer process is gone (or is this
// process, which no longer writes them). Returns how many were removed.
size_t remove_stale_temporaries(const std::string& dir);

}  // namespace ethsnarks
