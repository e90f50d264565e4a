// Bytes a connected TCP socket has taken in so far, as the kernel counts
// them: what a peer sent, whether or not it was read yet.
#pragma once

#include <cstdint>

namespace oxel {

// 0 when the socket cannot tell (closed, not TCP).
uint64_t bytes_received(int socket_fd);

}  // namespace oxel
