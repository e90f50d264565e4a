// The one way a block witness from outside is read. Only what the witness
// reader reads is built: any other member, with all it holds, is passed over
// while the text is parsed, so a body costs memory by the block it carries,
// not by its size. The values of the text are bounded, read or not.
#pragma once

#include <cstddef>
#include <string_view>

#include "lib_utils/tarvik/utils/json_document.hpp"

namespace oxel {

// Four times the JSON values of a block of the largest size: room for as
// many again of members no reader reads, and more.
constexpr size_t kBlockValuesMargin = 4;
size_t max_block_values();

// Parses a block witness as parse_json does (the same errors), keeping what
// the block circuit of the proving backend reads (its witness_shape); a text of more than max_block_values() values
// throws JsonTooLarge ("a block witness holds more than N JSON values"), and
// a failed allocation tarvik::utils::OutOfMemory ("out of memory while
// reading a block witness").
tarvik::utils::JsonDocument parse_block_json(std::string_view text);

}  // namespace oxel
