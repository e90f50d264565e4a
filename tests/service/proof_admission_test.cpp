// The bound on the proof requests that wait at once, and how a request's
// peer is found to have left. Every socket here is on the loopback.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_listener.hpp"
#include "prover/server/proof_admission.hpp"

namespace {

using namespace oxel_test;
using oxel::server::ProofAdmission;

TEST(ProofAdmissionTest, BoundsEachSizeAndAllSizes) {
  ProofAdmission admission(2, 3);
  using Full = ProofAdmission::Full;
  std::deque<ProofAdmission::Place> places;
  struct Step {
    uint64_t size;
    bool admitted;
    Full full;  // when refused
  };
  const std::vector<Step> steps = {
      {1, true, {}}, {1, true, {}}, {1, false, Full::size},  // the size's bound
      {2, true, {}},                                          // another size
      {3, false, Full::all}, {2, false, Full::all},          // all sizes' bound
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    Full full = steps[i].full == Full::all ? Full::size : Full::all;  // enter() must set it
    std::optional<ProofAdmission::Place> place = admission.enter(steps[i].size, &full);
    EXPECT_EQ(place.has_value(), steps[i].admitted);
    if (place) {
      places.push_back(std::move(*place));
    } else {
      EXPECT_EQ(full, steps[i].full);
    }
  }
  EXPECT_EQ(admission.held(1), 2u);
  EXPECT_EQ(admission.held(3), 0u);
  // A place given back is free for any size.
  places.pop_front();
  EXPECT_EQ(admission.held(1), 1u);
  EXPECT_TRUE(admission.enter(3).has_value());
  EXPECT_EQ(admission.held(3), 0u);  // the place went with its request
}

// A connected loopback pair: the server's end and the peer's.
struct SocketPair {
  SocketPair() {
    const LoopbackSocket listening = bind_loopback(1);
    peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(listening.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      served = ::accept(listening.fd, nullptr, nullptr);
    }
    ::close(listening.fd);
  }
  ~SocketPair() {
    close_peer();
    if (served >= 0) ::close(served);
  }
  void close_peer() {
    if (peer >= 0) ::close(peer);
    peer = -1;
  }
  int peer = -1;
  int served = -1;
};

void send_text(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

TEST(PeerHasLeftTest, TellsAClosedOrResetPeerFromOneThatIsThere) {
  struct Case {
    std::string name;
    std::function<void(SocketPair&)> peer_does;
    bool left;
  };
  const std::vector<Case> cases = {
      {"silent", [](SocketPair&) {}, false},
      {"a pipelined request", [](SocketPair& s) { send_text(s.peer, "GET / HTTP/1.1\r\n\r\n"); }, false},
      {"closed", [](SocketPair& s) { s.close_peer(); }, true},
      {"shut its sending side", [](SocketPair& s) { ::shutdown(s.peer, SHUT_WR); }, true},
      {"reset",
       [](SocketPair& s) {
         const linger abort{1, 0};
         ::setsockopt(s.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
         s.close_peer();
       },
       true},
      // unread bytes are taken for a request still to be answered
      {"sent, then closed", [](SocketPair& s) { send_text(s.peer, "x"); s.close_peer(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    ASSERT_GE(pair.served, 0);
    c.peer_does(pair);
    // What the peer did reaches the other end at once on the loopback; a
    // wrong answer would stay wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(oxel::server::peer_has_left(pair.served), c.left);
    EXPECT_EQ(oxel::server::peer_has_left(pair.served), c.left);  // nothing was read
  }
}

}  // namespace
