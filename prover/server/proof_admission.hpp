// Bounds on the /prove requests that hold HTTP workers at once. A request
// holds its worker while it waits for its pool (or the pool's build, maybe a
// key generation of minutes) and for its proof, which a pool makes one at a
// time per prover; without a bound, requests for one busy size would take
// every worker, and the status page and the other sizes would wait behind
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace oxel {
namespace server {

class ProofAdmission {
 public:
  // `per_size` requests of one block size, `total` of all sizes.
  ProofAdmission(size_t per_size, size_t total) : per_size_(per_size), total_(total) {}
  ProofAdmission(const ProofAdmission&) = delete;
  ProofAdmission& operator=(const ProofAdmission&) = delete;

  // A request's place, given back when it goes.
  class Place {
   public:
    Place(Place&& other) noexcept : admission_(other.admission_), block_size_(other.block_size_) {
      other.admission_ = nullptr;
    }
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (admission_) admission_->leave(block_size_);
    }

   private:
    friend class ProofAdmission;
    Place(ProofAdmission& admission, uint64_t block_size) : admission_(&admission), block_size_(block_size) {}
    ProofAdmission* admission_;
    uint64_t block_size_;
  };

  // Why a request was not admitted.
  enum class Full { size, all };

  // A place for a request of the block size; none when that size, or all
  // sizes together, are at their bound (`full` then says which).
  std::optional<Place> enter(uint64_t block_size, Full* full = nullptr);
  // Requests of the size that hold a place now.
  size_t held(uint64_t block_size) const;

  // Lowers the bound of all sizes below the one it was made with (a server
  // that could start fewer workers than it asked for); SIZE_MAX lifts it.
  void limit_total(size_t bound);

  size_t per_size() const { return per_size_; }
  // The bound of all sizes now.
  size_t total() const;

 private:
  void leave(uint64_t block_size);

  const size_t per_size_;
  const size_t total_;
  mutable std::mutex mutex_;
  size_t limit_ = SIZE_MAX;                    // under mutex_
  std::unordered_map<uint64_t, size_t> held_;  // under mutex_; no entry for 0
  size_t all_ = 0;                             // under mutex_
};

// True when the peer of a connected socket has closed its side (end of
// stream with no byte left unread) or reset the connection. Bytes it sent
// after its request (a pipelined request) mean it is still there. Reads
// nothing off the socket.
bool peer_has_left(int sock);

}  // namespace server
}  // namespace oxel
