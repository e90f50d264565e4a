// One request as the HTTP library reads it: its bytes have arrived already
// (the connection reader gathers them), so reading never waits on the peer;
// the answer is written to the connection's socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <httplib.h>

namespace oxel {
namespace server {

class RequestStream : public httplib::Stream {
 public:
  // Why a request did not arrive whole.
  enum class Fault { none, too_slow, no_budget };

  // The bytes of a request's head and of its body, or what of them arrived
  // before `fault` stopped it.
  struct Bytes {
    const char* data;
    size_t size;
  };

  // `head` and `body` must stay until `read_whole` is called, once the
  // library has read all of them (and copied what it keeps).
  RequestStream(int sock, Bytes head, Bytes body, Fault fault, std::chrono::milliseconds write_timeout,
                std::function<void()> read_whole);

  // The fault, once the library has read up to it.
  Fault fault() const { return reached_end_ ? fault_ : Fault::none; }
  // The connection reader has answered "100 Continue" already: the library's
  // own interim answer, its next write, is dropped.
  void drop_interim_answer() { drop_interim_ = true; }
  // Bytes of the answer written so far.
  size_t written() const { return written_; }

  bool is_readable() const override { return part_ < 2; }
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  void skip_read_parts();

  int sock_;
  Bytes parts_[2];
  size_t part_ = 0;  // read now; 2 once all is read
  size_t offset_ = 0;
  Fault fault_;
  std::chrono::milliseconds write_timeout_;
  std::function<void()> read_whole_;
  bool reached_end_ = false;
  bool drop_interim_ = false;
  size_t written_ = 0;
};

}  // namespace server
}  // namespace oxel
