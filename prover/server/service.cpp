#include "prover/server/service.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/string_utils.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/config.hpp"
#include "prover/prover.hpp"
#include "prover/server/body_buffer.hpp"
#include "prover/server/guarded_server.hpp"
#include "prover/utils.hpp"

namespace oxel {
namespace server {

bool server_enable = false;
std::string server_host = "0.0.0.0";
int32_t server_port = 2106;

namespace {

const bool registered = [] {
  auto& enable = register_option("server").bind_var(server_enable);
  enable.desc = "Enable server module";
  enable.group = "proof-server";
  enable.priority = 5;

  auto& host = register_option("server-host").bind_var(server_host);
  host.desc = "Server host to listen";
  host.group = "proof-server";
  host.show_default = true;

  auto& port = register_option("server-port").bind_var(server_port);
  port.desc = "Server port to bind";
  port.group = "proof-server";
  port.show_default = true;
  return true;
}();

// An exception in a handler: status 500, its text in "EXCEPTION_WHAT" (left
// out when the text spans several lines, as a header value cannot), empty body.
void answer_exception(const httplib::Request&, httplib::Response& response,
                      std::exception_ptr error) {
  response.status = 500;
  response.body.clear();
  std::string what = "UNKNOWN";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (what.find_first_of("\r\n") == std::string::npos) {
    response.set_header("EXCEPTION_WHAT", what);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%XX" escapes and "+" (a space in form bodies) where the text
// lies (the decoded text is never longer); returns its new length.
size_t form_decode_in_place(char* text, size_t size) {
  size_t out = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '+') {
      text[out++] = ' ';
    } else if (text[i] == '%' && i + 2 < size && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      text[out++] = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      text[out++] = text[i];
    }
  }
  return out;
}

// Bounds of the request line in the log.
constexpr size_t kLoggedParams = 16;
constexpr size_t kLoggedNameBytes = 64;
// Parameters of one request: a block needs one, and each costs memory and
// time beyond its bytes.
constexpr size_t kMaxParams = 4096;

// What the proving route uses of a request's parameters: the block, how many
// times it is given and, for the log, their number and the first few names in
// byte order. The texts lie in the request or its body.
struct ProveParams {
  size_t count = 0;
  std::vector<std::string_view> logged_names;  // sorted, at most kLoggedParams
  // A block given more than once is refused: another reader of the request
  // (a proxy, a log) may take another one of them than this server.
  size_t blocks = 0;
  // The first block: decoded from the query, or where it lies in the body.
  std::optional<std::string> query_block;
  std::string_view body_block;

  std::string_view block() const { return query_block ? std::string_view(*query_block) : body_block; }

  void add_name(std::string_view name) {
    ++count;
    if (logged_names.size() == kLoggedParams && !(name < logged_names.back())) return;
    logged_names.insert(std::upper_bound(logged_names.begin(), logged_names.end(), name), name);
    if (logged_names.size() > kLoggedParams) logged_names.pop_back();
  }
};

// Counts the blocks in the query of a request target and takes the first
// one's value. The names are read as the HTTP library reads them into the
// request's parameters, with its own splitting (on '?', '&' and '=', skipping
// empty pieces) and decoding ("%uXXXX" too). Its parameters cannot be used:
// it keeps a "name=value" pair once however often it comes, and of a value
// holding '=' only the last piece. Here the value is all of the pair after
// the '=' that ends the name.
void add_query_blocks(const std::string& target, ProveParams& params) {
  using Piece = std::pair<const char*, const char*>;
  std::vector<Piece> pieces;
  httplib::detail::split(target.data(), target.data() + target.size(), '?',
                         [&](const char* b, const char* e) { pieces.emplace_back(b, e); });
  if (pieces.size() != 2) return;  // no query (the library refuses more than one '?')
  httplib::detail::split(pieces[1].first, pieces[1].second, '&', [&](const char* b, const char* e) {
    std::optional<Piece> name;
    httplib::detail::split(b, e, '=', [&](const char* nb, const char* ne) {
      if (!name) name.emplace(nb, ne);
    });
    if (!name) return;
    if (httplib::detail::decode_url(std::string(name->first, name->second), true) != "block_json_str") return;
    if (++params.blocks == 1) {
      const char* eq = std::find(name->second, e, '=');
      params.query_block = httplib::detail::decode_url(std::string(eq == e ? e : eq + 1, e), true);
    }
  });
}

ProveParams prove_params(const httplib::Request& request) {
  ProveParams found;
  for (const auto& param : request.params) found.add_name(param.first);
  add_query_blocks(request.target, found);
  return found;
}

// Adds the "key=value" pairs of a URL-encoded form body, decoding the names
// and the first block where they lie: a body of many small pairs costs no
// more than its own bytes. False when there are more than kMaxParams in all.
bool add_form_params(BodyBuffer& body, ProveParams& params) {
  char* text = body.data();
  const std::string_view all(text, body.size());
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('&', start);
    if (end == std::string_view::npos) end = all.size();
    if (end > start) {
      if (params.count == kMaxParams) return false;
      const size_t eq = std::min(all.find('=', start), end);
      const std::string_view name(text + start, form_decode_in_place(text + start, eq - start));
      if (name == "block_json_str" && ++params.blocks == 1) {
        char* value = text + std::min(eq + 1, end);
        const size_t length = static_cast<size_t>(text + end - value);
        params.body_block = std::string_view(value, form_decode_in_place(value, length));
      }
      params.add_name(name);
    }
    start = end + 1;
  }
  return true;
}

// The media type of a Content-Type value, lower case, without parameters.
std::string media_type(const std::string& content_type) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return tarvik::string::to_lower(tarvik::string::trim(content_type.substr(0, content_type.find(';')), blank));
}

void prove_with(const httplib::Request& request, const ProveParams& params, httplib::Response& response);

// Set while "start_server" may still enter or be inside its listen.
std::atomic<bool> serving{false};

}  // namespace

httplib::Server& get_server() {
  static GuardedServer server;
  return server;
}

void set_up_routes(httplib::Server& server) {
  server.Get("/", static_serve);
  server.Post("/", static_serve);
  server.Get("/prove", prove_serve);
  // The HTTP library refuses URL-encoded form bodies above 8 KiB (status
  // 413) when it reads them itself; a block is far larger, so this route
  // reads its body and decodes the form on its own.
  server.Post("/prove", [](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& content_reader) {
    const std::string type = media_type(request.get_header_value("Content-Type"));
    if (type.rfind("multipart/", 0) == 0) {
      refuse(request, response, 415,
             "multipart request bodies are not accepted: send block_json_str as "
             "application/x-www-form-urlencoded");
      return;
    }
    BodyBuffer body;
    const bool whole = content_reader([&body](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    if (!whole) {
      // Cut off, too large or too slow: nothing to prove. The server's error
      // handler says which.
      response.status = 400;
      return;
    }
    ProveParams params = prove_params(request);
    if (type == "application/x-www-form-urlencoded" && !add_form_params(body, params)) {
      refuse(request, response, 400,
             "request has more than " + std::to_string(kMaxParams) + " parameters");
      return;
    }
    prove_with(request, params, response);
  });
  server.set_exception_handler(answer_exception);
}

void static_serve(const httplib::Request&, httplib::Response& response) {
  response.set_content(TaskPool::Global().collect_status(), "text/plain");
}

void prove_serve(const httplib::Request& request, httplib::Response& response) {
  prove_with(request, prove_params(request), response);
}

namespace {

void prove_with(const httplib::Request& request, const ProveParams& params, httplib::Response& response) {
  if (tarvik::utils::opt_log_level >= tarvik::utils::log_level_INFO) {
    // The parameters are named in byte order. Names come from the peer: each
    // is cut and escaped, and only the first few are named.
    std::string line =
        ">>> Accept Request " + tarvik::string::log_excerpt(request.method, 16) + "Request Params: ";
    for (const auto& name : params.logged_names) {
      line += "|" + tarvik::string::log_excerpt(name, kLoggedNameBytes) + "|";
    }
    if (params.count > params.logged_names.size()) {
      line += "|...[+" + std::to_string(params.count - params.logged_names.size()) + " more]|";
    }
    TLOG(INFO) << line;
  }
  if (params.blocks > 1) {
    refuse(request, response, 400, "parameter block_json_str is given more than once");
    return;
  }
  nlohmann::json answer;
  if (params.blocks == 0) {
    answer["error"] = "[request] key block_json_str missed";
  } else {
    prover_serve_impl(answer, params.block());
  }
  response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "text/plain");
}

}  // namespace

void prover_serve_impl(nlohmann::json& answer, std::string_view block_json) {
  const nlohmann::json block = tarvik::utils::parse_json(block_json);
  ProofTask task;
  task.name = "api-server";
  task.witness = &block;
  task.index = 0;
  TaskPool::Global().process(task);
  if (task.success) {
    answer["proof"] = nlohmann::json::parse(task.proof);
    answer["public_data"] = task.public_data;
  } else {
    answer["error"] = task.error;
  }
}

void start_server() {
  if (!server_enable) return;
  httplib::Server& server = get_server();
  set_up_routes(server);

  serving = true;
  tarvik::utils::register_exit_handler([] {
    // The listen may not have begun yet: wait until it runs (then stop it)
    // or until the serving thread has given up.
    httplib::Server& server = get_server();
    while (serving) {
      if (server.is_running()) {
        server.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  // Address reuse only: a port another server listens on is refused rather
  // than shared (the HTTP library's default would share it).
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });

  bool bound = false;
  int port = server_port;
  if (server_port >= 0 && !tarvik::utils::is_interrupted()) {
    if (server_port == 0) {
      port = server.bind_to_any_port(server_host);
      bound = port > 0;
    } else {
      bound = server.bind_to_port(server_host.c_str(), server_port);
    }
  }
  // Logged once bound, so that port 0 shows the port the kernel gave.
  TLOG(INFO) << "Server listen at " << server_host << ":" << (bound ? port : server_port) << " ...";
  if (bound && !tarvik::utils::is_interrupted()) server.listen_after_bind();
  serving = false;
  if (!bound && !tarvik::utils::is_interrupted()) {
    TLOG(ERROR) << "Server cannot listen at " << server_host << ":" << server_port;
    mark_frontend_failed();
  }
  TLOG(INFO) << "Server stopped";
}

}  // namespace server
}  // namespace oxel
