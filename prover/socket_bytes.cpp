#include "prover/socket_bytes.hpp"

#include <cstddef>

// The kernel's own header: the C library's copy of the record lacks the
// byte counters.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace oxel {

uint64_t bytes_received(int socket_fd) {
  tcp_info info{};
  socklen_t size = sizeof(info);
  if (::getsockopt(socket_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received)) return 0;
  return info.tcpi_bytes_received;
}

}  // namespace oxel
