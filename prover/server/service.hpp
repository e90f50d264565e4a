// HTTP proving server: GET/POST "/" answers the task pool's status, GET/POST
// "/prove" proves the block in the parameter "block_json_str".
#pragma once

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
