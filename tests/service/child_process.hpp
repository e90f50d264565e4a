// Runs the real oxel_node on loopback for a test: output to a file, SIGINT,
// bounded waits for its end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.hpp"
#include "service_test_util.hpp"

namespace oxel_test {

inline std::string oxel_node_path() {
  const char* dir = std::getenv("OXEL_BINARY_DIR");
  return std::string(dir != nullptr ? dir : OXEL_BINARY_DIR) + "/oxel_node";
}

// The block generator, built beside oxel_node.
inline std::string oxel_blockgen_path() {
  const std::string node = oxel_node_path();
  return node.substr(0, node.size() - std::string("oxel_node").size()) + "oxel_blockgen";
}

// Holds a loopback port (bound and listening, without port sharing).
class HeldPort {
 public:
  HeldPort() : socket_(bind_loopback(1)) {}
  ~HeldPort() { ::close(socket_.fd); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return socket_.port; }

 private:
  LoopbackSocket socket_;
};

class ChildProcess {
 public:
  // `in_child` runs in the child just before it starts oxel_node (to drop
  // privileges, set limits or the environment).
  ChildProcess(const std::vector<std::string>& args, const std::string& output_path,
               const std::string& work_dir = "", const std::function<void()>& in_child = nullptr)
      : output_path_(output_path) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (!work_dir.empty() && ::chdir(work_dir.c_str()) != 0) ::_exit(127);
      if (in_child) in_child();
      std::vector<std::string> all = {oxel_node_path(), "--log-color", "false"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  ~ChildProcess() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool running() {
    if (exited_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) record(status);
    return !exited_;
  }

  void interrupt(int signal_number = SIGINT) { ::kill(pid_, signal_number); }
  pid_t pid() const { return pid_; }

  // The exit status, or -1 when it did not end within the limit (it is then killed).
  int wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  std::string output() const { return read_file(output_path_); }

  bool output_has(const std::string& part) const { return output().find(part) != std::string::npos; }

  // Waits (bounded) while the process runs until the condition holds.
  template <typename Condition>
  bool wait_until(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      if (!running()) return condition();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The port a server started with --server-port 0 was given, from its
  // "Server listen at HOST:PORT ..." line in the output (or in the log file
  // given); -1 when the line did not come within the limit.
  int listening_port(const std::string& log_file = "", std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::string head = "Server listen at ";
    int port = -1;
    wait_until(
        [&] {
          const std::string text = log_file.empty() ? output() : read_file(log_file);
          const size_t line = text.find(head);
          const size_t end = line == std::string::npos ? line : text.find(" ...", line);
          if (end == std::string::npos) return false;
          const size_t colon = text.rfind(':', end);
          if (colon == std::string::npos || colon < line) return false;
          port = std::atoi(text.substr(colon + 1, end - colon - 1).c_str());
          return port > 0;
        },
        limit);
    return port > 0 ? port : -1;
  }

  // Waits (bounded) until the output holds the text or the process ended.
  bool wait_for_output(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(120)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (output_has(part)) return true;
      if (!running()) return output_has(part);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  void record(int status) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string output_path_;
};

}  // namespace oxel_test
