#include "prover/server/service.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <stdexcept>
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
#include "lib_utils/tarvik/utils/thread_room.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/block_json.hpp"
#include "prover/config.hpp"
#include "prover/proof_team.hpp"
#include "prover/prover.hpp"
#include "prover/server/body_buffer.hpp"
#include "prover/server/guarded_server.hpp"
#include "prover/server/proof_admission.hpp"
#include "prover/server/thread_plan.hpp"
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
// out when the text spans several lines, as a header value cannot), empty
// body. A failed allocation while the request's body is not yet held is the
// body's: 503, as when the reader cannot hold one. Nothing here needs memory
// before the answer is made, and the 500 is noted first: the failure may be
// the lack of memory, and the worker writes the 500 itself should its
// answer fail for it.
void answer_exception(const httplib::Request& request, httplib::Response& response,
                      std::exception_ptr error) {
  // Kept alive by `error`: its text is used where it lies.
  const char* what = "UNKNOWN";
  bool out_of_memory = false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc& e) {
    out_of_memory = true;
    what = e.what();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if (out_of_memory && !body_held(request)) {
    refuse_out_of_memory(request, response);
    return;
  }
  const bool one_line = std::strpbrk(what, "\r\n") == nullptr;
  note_failure_answer(one_line ? what : "");
  // Nothing else logs it; a log line needs no memory of its own.
  if (out_of_memory) TLOG(WARNING) << "request answered 500: " << what;
  response.status = 500;
  response.body.clear();
  if (one_line) response.set_header("EXCEPTION_WHAT", what);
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

using Piece = std::pair<const char*, const char*>;

// Calls `take(pair, name)` for each "name=value" pair of a query or form
// text, split as the HTTP library splits them into its parameters: on '&',
// each pair trimmed and empty ones skipped; the name is the pair's first
// piece between '=' signs that is not empty (none in a pair of '=' alone).
// A pair's bytes may be changed by `take`: they are scanned before it runs.
template <class Take>
void for_each_pair(const char* begin, const char* end, Take take) {
  if (begin == end) return;  // the library reads a null end as "up to a NUL byte"
  httplib::detail::split(begin, end, '&', [&](const char* b, const char* e) {
    std::optional<Piece> name;
    httplib::detail::split(b, e, '=', [&](const char* nb, const char* ne) {
      if (!name) name.emplace(nb, ne);
    });
    take(Piece(b, e), name);
  });
}

// The value of a pair: all of it after the '=' that ends its name, '=' signs
// included (the HTTP library keeps only the last piece).
Piece value_of(Piece pair, Piece name) {
  const char* eq = std::find(name.second, pair.second, '=');
  return {eq == pair.second ? eq : eq + 1, pair.second};
}

std::string text_of(Piece piece) { return std::string(piece.first, piece.second); }

// Counts the blocks in the query of a request target and takes the first
// one's value. The names are decoded as the HTTP library decodes them into
// the request's parameters ("%uXXXX" too). Its parameters cannot be used: it
// keeps a "name=value" pair once however often it comes.
void add_query_blocks(const std::string& target, ProveParams& params) {
  std::vector<Piece> pieces;
  httplib::detail::split(target.data(), target.data() + target.size(), '?',
                         [&](const char* b, const char* e) { pieces.emplace_back(b, e); });
  if (pieces.size() != 2) return;  // no query (the library refuses more than one '?')
  for_each_pair(pieces[1].first, pieces[1].second, [&](Piece pair, const std::optional<Piece>& name) {
    if (!name || httplib::detail::decode_url(text_of(*name), true) != "block_json_str") return;
    if (++params.blocks == 1) {
      params.query_block = httplib::detail::decode_url(text_of(value_of(pair, *name)), true);
    }
  });
}

ProveParams prove_params(const httplib::Request& request) {
  ProveParams found;
  for (const auto& param : request.params) found.add_name(param.first);
  add_query_blocks(request.target, found);
  return found;
}

// Decodes a parameter name as the HTTP library decodes names, "%uXXXX"
// included, where it lies (the decoded text is never longer: an escape of 3
// or 6 bytes gives at most 1 or 3); returns its new length.
size_t decode_name_in_place(char* text, size_t size) {
  const std::string decoded = httplib::detail::decode_url(std::string(text, size), true);
  const size_t length = std::min(decoded.size(), size);
  std::memcpy(text, decoded.data(), length);
  return length;
}

// Adds the pairs of a URL-encoded form body, split and named as in a query,
// decoding the names and the first block where they lie: a body of many
// small pairs costs no more than its own bytes. False when there are more
// than kMaxParams in all.
bool add_form_params(BodyBuffer& body, ProveParams& params) {
  char* text = body.data();
  const auto at = [text](const char* place) { return text + (place - text); };  // writable
  bool within = true;
  for_each_pair(text, text + body.size(), [&](Piece pair, const std::optional<Piece>& name) {
    if (!within || params.count == kMaxParams) {
      within = false;
      return;
    }
    std::string_view decoded;
    if (name) {
      char* start = at(name->first);
      decoded = std::string_view(start, decode_name_in_place(start, name->second - name->first));
    }
    if (decoded == "block_json_str" && ++params.blocks == 1) {
      const Piece value = value_of(pair, *name);
      char* start = at(value.first);
      params.body_block = std::string_view(start, form_decode_in_place(start, value.second - value.first));
    }
    params.add_name(decoded);
  });
  return within;
}

// The media type of a Content-Type value, lower case, without parameters.
std::string media_type(const std::string& content_type) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return tarvik::string::to_lower(tarvik::string::trim(content_type.substr(0, content_type.find(';')), blank));
}

void prove_with(const httplib::Request& request, const ProveParams& params, httplib::Response& response);
// Proves the block text and fills the answer with "proof" and "public_data",
// or "error"; false when it refuses the request instead (too many requests
// wait, or the peer left before the proof). A text that is not JSON throws.
bool prove_block(const httplib::Request& request, std::string_view block_json, nlohmann::json& answer,
                 httplib::Response& response);

// Seconds a client is asked to wait before it sends again a request refused
// because too many wait: about the time a few small blocks take.
constexpr int kRetryAfterSeconds = 10;
// HTTP workers that never wait for a proof (see proof_admission()).
constexpr size_t kProofFreeWorkers = 16;

// Set while "start_server" may still enter or be inside its listen.
std::atomic<bool> serving{false};

// Threads left to the other front ends (leave_threads_to_other_frontends).
std::atomic<size_t> other_frontend_threads{0};

// Set once the threads are shared out, or the server ended before; waited
// for by oxel_node before it starts the other front ends.
std::mutex shared_out_mutex;
std::condition_variable shared_out_cond;
bool shared_out = false;  // under shared_out_mutex

void note_threads_shared_out() noexcept {
  {
    std::lock_guard<std::mutex> lock(shared_out_mutex);
    shared_out = true;
  }
  shared_out_cond.notify_all();
}

// Learns what bounds the process's threads and shares them out: the threads
// the other front ends hold are left to them, the threads of a proof are
// kept next, the workers take the rest. Throws when too few are left to
// serve at all. The other front ends start their threads once it is done
// (oxel_node), so every thread of the process it counts is one that stays:
// the main thread, the stop signal thread and its own.
void plan_server_threads(GuardedServer& server) {
  const tarvik::utils::ThreadRoom room = tarvik::utils::thread_room();
  const size_t team = full_team_size();
  const size_t wanted = ServerLimits().worker_threads;
  const size_t others = other_frontend_threads.load();
  const ThreadPlan plan = plan_threads(room.left, wanted, team, others);
  if (!room.left) {
    TLOG(INFO) << "threads: no limit bounds them; up to " << wanted << " HTTP workers, proofs on OpenMP teams of "
               << team << " threads";
    return;
  }
  if (plan.workers == 0) {
    throw std::runtime_error("cannot start the HTTP workers: " + tarvik::utils::thread_room_text(room) +
                             ", and serving needs " + std::to_string(threads_needed_to_serve(others)) +
                             (others == 0 ? ": the connection reader, a worker and a proving thread"
                                          : ": the connection reader, a worker, a proving thread and " +
                                                std::to_string(others) + " left to the other front ends"));
  }
  server.set_worker_threads(plan.workers);
  keep_threads_for_proofs(*plan.kept);
  const std::string left_to_others =
      others == 0 ? std::string() : std::to_string(others) + " left to the other front ends, ";
  const std::string line = "threads: " + std::to_string(*room.left) + " more may be started (" + room.bound_by +
                           "): " + left_to_others + std::to_string(plan.workers) + " HTTP workers, " +
                           std::to_string(*plan.kept) +
                           " threads kept for proofs and pool builds (a proving thread and an OpenMP team of up to " +
                           std::to_string(team) + " threads)";
  if (plan.workers < wanted) {
    TLOG(WARNING) << line;
  } else {
    TLOG(INFO) << line;
  }
}

}  // namespace

httplib::Server& get_server() {
  // Never destroyed: a process that ends by exit() from another thread (a
  // library that cannot go on) must not wait there for workers that may
  // wait for that very thread. The orderly stop ends the workers before.
  static GuardedServer* server = new GuardedServer();
  return *server;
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
    note_body_held();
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
  // Freed without allocating, as the block is, should the answer fail.
  tarvik::utils::JsonDocument answer;
  if (params.blocks == 0) {
    answer.get()["error"] = "[request] key block_json_str missed";
  } else if (!prove_block(request, params.block(), answer.get(), response)) {
    return;
  }
  response.set_content(answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "text/plain");
}

bool prove_block(const httplib::Request& request, std::string_view block_json, nlohmann::json& answer,
                 httplib::Response& response) {
  const tarvik::utils::JsonDocument block = parse_block_json(block_json);
  const uint64_t size = block_size_of(*block);
  ProofAdmission& admission = proof_admission();
  if (const size_t workers = serving_workers()) {
    // A server that could start only some of its workers keeps as many free
    // of proofs, or half of them when it has few.
    admission.limit_total(workers > 2 * kProofFreeWorkers ? workers - kProofFreeWorkers
                                                          : std::max<size_t>(1, workers / 2));
  }
  ProofAdmission::Full full = ProofAdmission::Full::size;
  const std::optional<ProofAdmission::Place> place = admission.enter(size, &full);
  if (!place) {
    const std::string waiting =
        full == ProofAdmission::Full::size
            ? std::to_string(admission.per_size()) + " proof requests for block size " + std::to_string(size)
            : std::to_string(admission.total()) + " proof requests";
    TLOG(WARNING) << "proof request for block size " << size << " refused: " << waiting
                  << " are waiting already";
    response.set_header("Retry-After", std::to_string(kRetryAfterSeconds));
    refuse(request, response, 503, "server is busy: " + waiting + " are waiting already, try again later");
    return false;
  }
  ProofTask task;
  task.name = "api-server";
  task.witness = &*block;
  // A peer that sent more after its request is still there, whatever its
  // socket says now: the reader holds those bytes already.
  const int sock = serving_socket();
  if (sock >= 0 && serving_bytes_after() == 0) task.abandoned = [sock] { return peer_has_left(sock); };
  TaskPool::Global().process(task);
  if (task.dropped) {
    // Read only by a peer that shut its sending side and still listens.
    refuse(request, response, 400,
           "the request's connection was closed before its proof started: nothing was proved");
    return false;
  }
  if (task.success) {
    answer["proof"] = tarvik::utils::parse_json(task.proof);
    answer["public_data"] = task.public_data;
  } else {
    answer["error"] = task.error;
  }
  return true;
}

}  // namespace

ProofAdmission& proof_admission() {
  // A request holds its worker while it waits for its pool, the pool's build
  // (maybe a key generation of minutes) and its proof. 16 of the 64 workers
  // never wait so: the status page, refusals and the other routes are
  // answered at once however many proofs are asked for. Of the other 48,
  // one size takes at most 16: one or two busy sizes leave room for the
  // proofs of others. A pool proves one block at a time (per prover): the
  // 16th request of a size waits for 15 proofs, about 15 s at 1 slot and
  // minutes from 8 slots on, already beyond what most clients wait for.
  static ProofAdmission admission(16, ServerLimits().worker_threads - kProofFreeWorkers);
  return admission;
}

void leave_threads_to_other_frontends(size_t threads) { other_frontend_threads = threads; }

void wait_until_threads_shared_out() {
  std::unique_lock<std::mutex> lock(shared_out_mutex);
  shared_out_cond.wait(lock, [] { return shared_out; });
}

void start_server() {
  // Told once the threads are shared out, or however this ends before: the
  // other front ends wait for it to start.
  struct SharedOut {
    bool told = false;
    void tell() noexcept {
      if (!told) note_threads_shared_out();
      told = true;
    }
    ~SharedOut() { tell(); }
  } shared_out_once;
  if (!server_enable) return;
  httplib::Server& server = get_server();
  set_up_routes(server);
  if (auto* guarded = dynamic_cast<GuardedServer*>(&server)) plan_server_threads(*guarded);
  shared_out_once.tell();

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
  try {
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
  } catch (...) {
    // The server could not start (it closed its socket): the stop's
    // handler must not wait for it.
    serving = false;
    throw;
  }
  serving = false;
  if (auto* guarded = dynamic_cast<GuardedServer*>(&server); guarded && !guarded->failure().empty()) {
    throw std::runtime_error(guarded->failure());
  }
  if (!bound && !tarvik::utils::is_interrupted()) {
    TLOG(ERROR) << "Server cannot listen at " << server_host << ":" << server_port;
    mark_frontend_failed();
  }
  TLOG(INFO) << "Server stopped";
}

}  // namespace server
}  // namespace oxel
