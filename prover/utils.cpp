#include "prover/utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"

namespace oxel {

namespace {
std::atomic<bool> failed{false};
std::atomic<bool> unfinished{false};
}

void mark_frontend_failed() { failed = true; }

bool frontend_failed() { return failed; }

void mark_frontend_interrupted() { unfinished = true; }

int frontend_exit_status() {
  // A script that uploads what a run proved must tell a cut-short run from
  // a finished one, as a shell reports a command a signal ended.
  const int signal_number = tarvik::utils::stop_signal();
  if (unfinished && signal_number > 0) return 128 + signal_number;
  return failed || unfinished ? 1 : 0;
}

void run_frontend(void (*body)()) {
  try {
    body();
  } catch (const tarvik::utils::InterruptError&) {
    throw;
  } catch (...) {
    mark_frontend_failed();
    throw;
  }
}

FileRead read_regular_file(const std::string& path, std::string& text, size_t bound, uint64_t* size) {
  // The kind first: a socket (whose open fails with ENXIO) and a link that
  // leads nowhere are no regular files, not files that cannot be opened.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return FileRead::NotRegular;
    errno = error;
    return FileRead::OpenFailed;
  }
  if (!S_ISREG(st.st_mode)) return FileRead::NotRegular;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENXIO ? FileRead::NotRegular : FileRead::OpenFailed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Again on what was opened: the entry may have been swapped meanwhile.
  if (::fstat(fd, &st) != 0) return FileRead::OpenFailed;
  if (!S_ISREG(st.st_mode)) return FileRead::NotRegular;
  const uint64_t found = static_cast<uint64_t>(st.st_size);
  if (size) *size = found;
  if (found > bound) return FileRead::TooLarge;
  text.clear();
  text.reserve(static_cast<size_t>(found));
  char buffer[1 << 16];
  for (;;) {
    const size_t room = bound == SIZE_MAX ? bound : bound + 1 - text.size();
    const ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), room));
    if (n == 0) return FileRead::Done;
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileRead::OpenFailed;
    }
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > bound) return FileRead::GrewTooLarge;
  }
}

nlohmann::json read_json_file(const std::string& path) {
  std::string text;
  switch (read_regular_file(path, text)) {
    case FileRead::OpenFailed: throw std::runtime_error("cannot open " + path);
    case FileRead::NotRegular: throw std::runtime_error(path + " is not a regular file");
    case FileRead::TooLarge:
    case FileRead::GrewTooLarge:  // no bound was given
    case FileRead::Done: break;
  }
  return tarvik::utils::parse_json(text);
}

}  // namespace oxel
