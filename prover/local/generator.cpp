#include "prover/local/generator.hpp"

#include <dirent.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/block_json.hpp"
#include "prover/c_api.h"
#include "prover/config.hpp"
#include "prover/prover.hpp"
#include "prover/utils.hpp"

namespace oxel {
namespace local {

bool local_enable = false;
std::string block_file_path;
std::string block_file_dir;

namespace {

// The records of the two inputs, to tell an empty value given from none.
const tarvik::utils::OptionalArgInfo* path_option = nullptr;
const tarvik::utils::OptionalArgInfo* dir_option = nullptr;

const bool registered = [] {
  auto& enable = register_option("local").bind_var(local_enable);
  enable.desc = "Enable local proof generator with arguments";
  enable.group = "proof-local";
  enable.priority = 5;

  auto& path = register_option("local-fpath").bind_var(block_file_path);
  path.desc = "Set file path to generate block proof";
  path.group = "proof-local";
  path_option = &path;

  auto& dir = register_option("local-fdir").bind_var(block_file_dir);
  dir.desc = "Set file directory to generate block proof, no recursive";
  dir.group = "proof-local";
  dir_option = &dir;
  return true;
}();

bool given_empty(const tarvik::utils::OptionalArgInfo* option, const std::string& value) {
  return option != nullptr && option->seen && value.empty();
}

// Bound of a block file: the same as of a request body to the server. A
// 64-slot block is under 2 MB as JSON.
constexpr size_t kMaxBlockFileBytes = size_t(16) << 20;

// Bytes of outside text kept in a log line: a path is at most 4 KiB, a
// report's reason is cut at 2 KiB already. File names and error texts (which
// may quote the file's content) are escaped too, so no line can be forged.
constexpr size_t kShownError = 4096;

std::string shown(const std::string& text) { return tarvik::string::log_excerpt(text, kShownError); }

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

enum class Outcome { Proved, Failed, Skipped };

// Proves one block file. An entry of the directory that is no regular file
// is skipped (`stray_skipped`); the file given by name must be one.
Outcome prove_file(const std::string& path, int32_t index, bool stray_skipped) {
  tarvik::utils::JsonDocument block;
  {
    std::string text;
    uint64_t size = 0;
    switch (read_regular_file(path, text, kMaxBlockFileBytes, &size)) {
      case FileRead::OpenFailed:
        TLOG(ERROR) << "Block file: " << shown(path) << " open failed, skip";
        return Outcome::Failed;
      case FileRead::NotRegular:
        if (stray_skipped) {
          TLOG(WARNING) << "Block file: " << shown(path) << " is not a regular file, skip";
          return Outcome::Skipped;
        }
        TLOG(ERROR) << "Block file: " << shown(path) << " is not a regular file";
        return Outcome::Failed;
      case FileRead::TooLarge:
        TLOG(ERROR) << "Block file: " << shown(path) << " is " << size << " bytes, more than the bound of "
                    << kMaxBlockFileBytes << " bytes, skip";
        return Outcome::Failed;
      case FileRead::GrewTooLarge:
        TLOG(ERROR) << "Block file: " << shown(path) << " grew past the bound of " << kMaxBlockFileBytes
                    << " bytes while read, skip";
        return Outcome::Failed;
      case FileRead::Done:
        break;
    }
    try {
      block = parse_block_json(text);
    } catch (const std::exception& e) {
      TLOG(ERROR) << "Block file: " << shown(path) << " is not JSON, skip: " << shown(e.what());
      return Outcome::Failed;
    }
  }

  ProofTask task;
  task.name = "local-generator";
  task.witness = &*block;
  task.index = index;
  try {
    TaskPool::Global().process(task);
  } catch (const tarvik::utils::InterruptError&) {
    throw;
  } catch (const std::exception& e) {
    TLOG(ERROR) << "Block file: " << shown(path) << " cannot be proved: " << shown(e.what());
    return Outcome::Failed;
  }

  if (!task.success) {
    TLOG(ERROR) << "Block file: " << shown(path) << " cannot be proved:";
    TLOG(ERROR) << "Proff generate failed with error: " << shown(task.error);
    return Outcome::Failed;
  }
  TLOG(INFO) << "Proof generate succeed with " << task.proof;
  TLOG(INFO) << "Public data: " << task.public_data;
  if (!is_verify) return Outcome::Proved;
  const int size = static_cast<int>(block_size_of(*block));
  if (verify_proof(size, task.proof.c_str()) == 0) {
    TLOG(INFO) << "Proof verified succeed";
    return Outcome::Proved;
  }
  const char* error = nullptr;
  get_last_error(&error);
  TLOG(ERROR) << "Block file: " << shown(path) << " gave a proof that does not verify:";
  TLOG(ERROR) << "Proof verified failed";
  if (error != nullptr && std::strcmp(error, "verified proof failed") != 0) {
    TLOG(ERROR) << "Verification error: " << shown(error);
  }
  return Outcome::Failed;
}

}  // namespace

bool local_proof(const std::string& path, int32_t index) {
  return prove_file(path, index, false) == Outcome::Proved;
}

void local_generator() {
  if (!local_enable) return;
  // A run that proves nothing is a mistake in its command line, not a
  // success: a script would upload no proofs and go on.
  const char* empty_input = given_empty(path_option, block_file_path)  ? "--local-fpath"
                            : given_empty(dir_option, block_file_dir) ? "--local-fdir"
                                                                       : nullptr;
  if (empty_input != nullptr) {
    TLOG(ERROR) << "Local run: " << empty_input << " is given an empty path, nothing is proved";
    mark_frontend_failed();
    return;
  }
  if (block_file_path.empty() && block_file_dir.empty()) {
    TLOG(ERROR) << "Local run: no block to prove, give --local-fpath FILE or --local-fdir DIR";
    mark_frontend_failed();
    return;
  }
  // A block not proved because the stop came first leaves the run
  // unfinished rather than failed; a skipped entry does neither.
  bool failed = false;
  bool unfinished = false;
  auto note = [&](Outcome outcome) {
    if (outcome != Outcome::Failed) return;
    (tarvik::utils::is_interrupted() ? unfinished : failed) = true;
  };
  try {
    if (!block_file_path.empty()) note(prove_file(block_file_path, 0, false));

    if (!block_file_dir.empty()) {
      DIR* dir = opendir(block_file_dir.c_str());
      TCHECK(dir != nullptr) << "Could not open directory: " << block_file_dir;
      DirCloser closer(dir);
      size_t block_files = 0;
      while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, 5, "block") != 0) continue;
        // Each file on a thread of its own, joined before the next entry.
        std::exception_ptr failure;
        Outcome outcome = Outcome::Failed;
        std::thread worker([&] {
          try {
            std::cout << shown(name) << std::endl;
            outcome = prove_file(block_file_dir + "/" + name, 0, true);
          } catch (...) {
            failure = std::current_exception();
          }
        });
        worker.join();
        if (failure) std::rethrow_exception(failure);
        if (outcome != Outcome::Skipped) ++block_files;
        note(outcome);
      }
      if (block_files == 0) {
        TLOG(ERROR) << "Local run: directory " << shown(block_file_dir)
                    << " holds no regular file whose name begins with \"block\", nothing is proved";
        failed = true;
      }
    }
  } catch (const tarvik::utils::InterruptError&) {
    mark_frontend_interrupted();
    throw;
  }
  if (failed) mark_frontend_failed();
  if (unfinished) mark_frontend_interrupted();
}

}  // namespace local
}  // namespace oxel
