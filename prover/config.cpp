/*
 * Holds the key options, the verify option, and the helper that every option registration goes
 * through. The lambda runs during static initialization, binding each option to its global, so the
 * parsed command line sets the globals.
 */
#include "prover/config.hpp"

#include "lib_utils/tarvik/utils/registry.hpp"
#include "prover/prover.hpp"

namespace oxel {

tarvik::utils::OptionalArgInfo& register_option(const char* name) {
  // The long name is passed as both of the registry's arguments.
  return tarvik::utils::Registry<tarvik::utils::OptionalArgInfo>::Get().__REGISTER__(name, name);
}

std::string proving_key_dir = "./conf";
bool generate_key_if_not_exist = false;
bool is_verify = false;

namespace {

const bool registered = [] {
  auto& key_dir = register_option("key-dir").bind_var(proving_key_dir);
  key_dir.desc = "Prover key directory";
  key_dir.show_default = true;

  auto& init_key = register_option("init-key").bind_var(generate_key_if_not_exist);
  init_key.desc = "Generate proving&verification key if not exist";
  init_key.show_default = true;

  auto& verify = register_option("verify").bind_var(is_verify);
  verify.desc = "Test for proof verify interface";
  return true;
}();

}  // namespace
}  // namespace oxel
