#include "prover/utils.hpp"

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "lib_utils/tarvik/utils/threads.hpp"

namespace oxel {

namespace {
std::atomic<bool> failed{false};
}

void mark_frontend_failed() { failed = true; }

bool frontend_failed() { return failed; }

void run_frontend(void (*body)()) {
  try {
    body();
  } catch (const tarvik::utils::InterruptError&) {
    throw;
  } catch (...) {
    mark_frontend_failed();
    throw;
  }
}

nlohmann::json read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  return nlohmann::json::parse(in);
}

}  // namespace oxel
