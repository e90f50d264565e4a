/*
 * Parses an outside block witness, keeping only what the proving backend's witness shape reads,
 * with its JSON values capped at kBlockValuesMargin times those of a largest block; a failed
 * allocation becomes OutOfMemory.
 */
#include "prover/block_json.hpp"

#include "circuit/circuits/witness_model.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "lib_utils/tarvik/utils/out_of_memory.hpp"
#include "prover/prover.hpp"
#include "prover/proving_backend.hpp"

namespace oxel {

size_t max_block_values() {
  // Computed once, on the first call, then reused.
  static const size_t bound = kBlockValuesMargin * blockValues(kMaxBlockSize);
  return bound;
}

tarvik::utils::JsonDocument parse_block_json(std::string_view text) try {
  return tarvik::utils::parse_json_kept(text, proving_backend().witness_shape(), max_block_values(),
                                        "a block witness");
} catch (const tarvik::utils::OutOfMemory&) {
  // Caught first, so an OutOfMemory raised inside passes on unchanged with its own message.
  throw;
} catch (const std::bad_alloc&) {
  throw tarvik::utils::OutOfMemory("reading a block witness");
}

}  // namespace oxel
