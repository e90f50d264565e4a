// Entry point of the prover: options, command line, the three front ends and
// the orderly stop.
#ifdef _OPENMP
#include <omp.h>
#endif

#include <dlfcn.h>
#include <pthread.h>

#include <exception>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/allocator_settings.hpp"
#include "lib_utils/tarvik/utils/cmd_parser.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/client/client.hpp"
#include "prover/local/generator.hpp"
#include "prover/proof_team.hpp"
#include "prover/prover.hpp"
#include "prover/server/service.hpp"
#include "prover/utils.hpp"

// Every thread start of the process comes here first (the program exports
// its symbols): libgomp's starts of a team's threads, and the start of a
// pool's proving thread, are tried again while another process holds the
// room for a moment, rather than end the process or fail a proof. No other
// start is (see start_thread).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) {
  static const auto next = reinterpret_cast<oxel::ThreadStart>(::dlsym(RTLD_NEXT, "pthread_create"));
  return oxel::start_thread(next, thread, attr, body, arg);
}

namespace {

// Applies the command line to the registered options; help and errors end
// the process (statuses 255 and 1).
void parse_command_line(int argc, char** argv) {
  auto& parser = tarvik::utils::CommandLineParser::Global();
  parser.name = "oxel_node";
  parser.title =
      "\nProver Command Line for Oxel\n\n"
      "An integral prover tools, supports remote call,\n"
      "local config settings, connection with kel_node, ...etc.\n    ";
  parser.option_add_all().option_enable_help();
  parser.epilog = "oxel c++ prover";
  parser.parse(argc, argv);
}

// Starts a front end on a thread of its own; false when it cannot. A front
// end that cannot start fails the run, and stops in order the ones started
// before it.
bool start_frontend(std::vector<tarvik::utils::AutoJoinThread>& frontends, void (*body)(),
                    const std::string& name) {
  try {
    frontends.emplace_back(tarvik::utils::interruptible_thread(oxel::run_frontend, body));
    tarvik::utils::register_thread(frontends.back().get(), name);
    return true;
  } catch (const std::exception& e) {
    TLOG(ERROR) << "cannot start the " << name << " thread: " << e.what();
    oxel::mark_frontend_failed();
    tarvik::utils::safe_exit(-1);
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the memory a request freed goes back to the
  // system, and the threads share a bounded number of arenas.
  tarvik::utils::settle_allocator();
#ifdef _OPENMP
  // Proving steps nest their parallel loops.
  omp_set_max_active_levels(5);
#endif
  parse_command_line(argc, argv);
  // Warns, in every mode, when the tests' hook that holds every proof is set.
  oxel::proofs_wait_for_stop();
  try {
    tarvik::utils::install_stop_signal_handler();
  } catch (const std::exception& e) {
    TLOG(ERROR) << e.what();
    return 1;
  }
  {
    using tarvik::utils::AutoJoinThread;
    // Only the front ends asked for get a thread. The server's comes first,
    // and the others start once it has shared out the threads a limit
    // leaves: the threads of this process it counts then are the main
    // thread, the stop signal thread and its own, which stay, and never a
    // short-lived one of another front end (a pool build's probe threads, a
    // block file's worker), which would be counted or not by chance. It
    // leaves the other front ends the threads they hold at once; their
    // proofs and pool builds take from the threads it keeps for proofs.
    // Joined in reverse order.
    std::vector<AutoJoinThread> frontends;
    frontends.reserve(3);
    if (oxel::server::server_enable) {
      oxel::server::leave_threads_to_other_frontends(
          (oxel::local::local_enable ? oxel::local::kThreadsHeldAtOnce : 0) +
          (oxel::client::client_enable ? oxel::client::threads_held_at_once() : 0));
      if (start_frontend(frontends, oxel::server::start_server, "proof-server")) {
        oxel::server::wait_until_threads_shared_out();
      }
    }
    if (oxel::local::local_enable) start_frontend(frontends, oxel::local::local_generator, "proof-local");
    if (oxel::client::client_enable) start_frontend(frontends, oxel::client::run_prover_client, "proof-client");
    while (!frontends.empty()) frontends.pop_back();
  }
  // A front end that ended on an error, or left its input unfinished, fails
  // the run; the orderly stop of a server or client does not.
  return oxel::frontend_exit_status();
}
