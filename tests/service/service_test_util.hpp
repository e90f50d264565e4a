// Small helpers of the service tests: captured log lines, files (and the
// private temporary folders of common/temp_dir.hpp).
#pragma once

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"

namespace oxel_test {

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The names in a directory but "." and "..", sorted.
inline std::vector<std::string> dir_entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* handle = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(handle)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(handle);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Leaves a UNIX socket file at path (bound, then closed: the file stays).
inline bool make_unix_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

// Percent-encodes everything but unreserved characters.
inline std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Where the text stops being printable lines: the first control byte other
// than a line break or tab, or byte that is no part of a well-formed UTF-8
// character; npos when there is none.
inline size_t unprintable_at(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return at;
    const size_t length = tarvik::string::utf8_char_length(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string::npos;
}

// Sends the log lines written while it lives into a buffer.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(tarvik::utils::details::log_mutex);
    saved_ = tarvik::utils::opt_log_stream;
    tarvik::utils::opt_log_stream = &buffer_;
  }
  ~LogCapture() {
    std::lock_guard<std::mutex> lock(tarvik::utils::details::log_mutex);
    tarvik::utils::opt_log_stream = saved_;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(tarvik::utils::details::log_mutex);
    return buffer_.str();
  }
  bool has(const std::string& part) { return text().find(part) != std::string::npos; }

 private:
  std::ostringstream buffer_;
  std::ostream* saved_;
};

}  // namespace oxel_test
