// HTTP proving server: GET/POST "/" answers the task pool's status, GET/POST
// "/prove" proves the block in the parameter "block_json_str".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace oxel {
namespace server {

class ProofAdmission;  // proof_admission.hpp

extern bool server_enable;
extern std::string server_host;
extern int32_t server_port;

// Body of the "proof-server" thread: serves until the orderly stop.
void start_server();
// The threads the other front ends of the process (the local run, the
// client) hold at once, started once the server has shared out the threads a
// limit leaves: it leaves them that many beside its own. Set before
// start_server; none until then.
void leave_threads_to_other_frontends(size_t threads);
// Returns once start_server has shared out the threads a limit leaves (or
// learnt that none bounds them), or has ended before.
void wait_until_threads_shared_out();
httplib::Server& get_server();
// Registers the four routes and the answer to a handler's exception.
void set_up_routes(httplib::Server& server);
void static_serve(const httplib::Request& request, httplib::Response& response);
void prove_serve(const httplib::Request& request, httplib::Response& response);
// The bound on the proof requests that hold workers at once: 16 of one block
// size, 48 in all.
ProofAdmission& proof_admission();

}  // namespace server
}  // namespace oxel
