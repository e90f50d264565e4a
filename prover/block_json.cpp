#include "prover/block_json.hpp"

#include "circuit/circuits/witness_model.hpp"
#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "prover/prover.hpp"
#include "prover/proving_backend.hpp"

namespace oxel {

size_t max_block_values() {
  static const size_t bound = kBlockValuesMargin * blockValues(kMaxBlockSize);
  return bound;
}

tarvik::utils::JsonDocument parse_block_json(std::string_view text) {
  return tarvik::utils::parse_json_kept(text, proving_backend().witness_shape(), max_block_values(),
                                        "a block witness");
}

}  // namespace oxel
