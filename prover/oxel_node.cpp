// Entry point of the prover: options, command line, the three front ends and
// the orderly stop.
#ifdef _OPENMP
#include <omp.h>
#endif

#include "lib_utils/tarvik/utils/cmd_parser.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"
#include "prover/client/client.hpp"
#include "prover/local/generator.hpp"
#include "prover/server/service.hpp"
#include "prover/utils.hpp"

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

}  // namespace

int main(int argc, char** argv) {
#ifdef _OPENMP
  // Proving steps nest their parallel loops.
  omp_set_max_active_levels(5);
#endif
  parse_command_line(argc, argv);
  tarvik::utils::install_stop_signal_handler();
  {
    using tarvik::utils::AutoJoinThread;
    using tarvik::utils::interruptible_thread;
    AutoJoinThread server(interruptible_thread(oxel::run_frontend, oxel::server::start_server));
    AutoJoinThread local(interruptible_thread(oxel::run_frontend, oxel::local::local_generator));
    AutoJoinThread client(
        interruptible_thread(oxel::run_frontend, oxel::client::run_prover_client));
    tarvik::utils::register_thread(server.get(), "proof-server");
    tarvik::utils::register_thread(local.get(), "proof-local");
    tarvik::utils::register_thread(client.get(), "proof-client");
    // Joined in reverse order: client, local generator, server.
  }
  // A front end that ended on an error, or left its input unfinished, fails
  // the run; the orderly stop of a server or client does not.
  return oxel::frontend_exit_status();
}
