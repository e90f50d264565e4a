// Entry point of the prover: options, command line, orderly stop.
#ifdef _OPENMP
#include <omp.h>
#endif

#include "lib_utils/tarvik/utils/cmd_parser.hpp"
#include "lib_utils/tarvik/utils/logging.hpp"
#include "lib_utils/tarvik/utils/threads.hpp"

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
  tarvik::utils::install_sigint_handler();
  return 0;
}
