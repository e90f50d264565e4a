/*
 * Admits proof requests up to a bound per block size and a bound across all sizes, with every
 * count kept under one mutex. enter() counts a place and returns a Place whose destructor calls
 * leave() to give it back. The bound across sizes is the smaller of the constructed total and the
 * latest limit_total(). peer_has_left() peeks at one byte without waiting, so it can tell a closed
 * or reset peer from one still connected.
 */
#include "prover/server/proof_admission.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace oxel {
namespace server {

std::optional<ProofAdmission::Place> ProofAdmission::enter(uint64_t block_size, Full* full) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] makes a zero entry for a new size; a refusal erases it again so held_ keeps no
  // entries of 0.
  size_t& held = held_[block_size];
  // With total_ 48 and limit_ 32, the 33rd request across all sizes is refused with Full::all.
  if (held >= per_size_ || all_ >= std::min(total_, limit_)) {
    if (full) *full = held >= per_size_ ? Full::size : Full::all;
    if (held == 0) held_.erase(block_size);
    return std::nullopt;
  }
  ++held;
  ++all_;
  return Place(*this, block_size);
}

void ProofAdmission::limit_total(size_t bound) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = bound;
}

size_t ProofAdmission::total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::min(total_, limit_);
}

size_t ProofAdmission::held(uint64_t block_size) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = held_.find(block_size);
  return it == held_.end() ? 0 : it->second;
}

void ProofAdmission::leave(uint64_t block_size) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = held_.find(block_size);
  // The entry exists here: only a Place made by enter() calls this, and it holds a count of at
  // least 1.
  if (--it->second == 0) held_.erase(it);
  --all_;
}

bool peer_has_left(int sock) {
  char byte;
  for (;;) {
    // MSG_PEEK leaves the byte for the reader, and MSG_DONTWAIT turns an empty socket into EAGAIN
    // instead of a wait.
    const ssize_t n = ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Nothing to read yet: still there. A reset or another failure: gone.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

}  // namespace server
}  // namespace oxel
