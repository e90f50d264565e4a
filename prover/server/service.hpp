// HTTP proving server: GET/POST "/" answers the task pool's status, GET/POST
// "/prove" proves the block in the parameter "block_json_str".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace oxel {
namespace server {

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
// Proves the block text and fills the answer with "proof" and "public_data",
// or "error"; a text that is not JSON throws.
void prover_serve_impl(nlohmann::json& answer, std::string_view block_json);

}  // namespace server
}  // namespace oxel
