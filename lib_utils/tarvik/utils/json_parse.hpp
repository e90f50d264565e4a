// The one way JSON from outside the process is read: a parse that refuses
// nesting deeper than any real document needs (a block witness has 6 levels,
// key and proof files 4), before the deep value is ever built. Deep values
// would overflow the stack of the recursive code that copies, compares and
// writes them later.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvik {
namespace utils {

constexpr int kMaxJsonDepth = 64;

class JsonTooDeep : public std::runtime_error {
 public:
  explicit JsonTooDeep(int max_depth);
};

// Parses one JSON document; a syntax error throws the JSON library's
// parse_error, nesting deeper than max_depth arrays/objects throws JsonTooDeep.
nlohmann::json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);
nlohmann::json parse_json(std::istream& in, int max_depth = kMaxJsonDepth);

// Reads the first JSON value of the stream and leaves what follows it unread
// (as the library's stream operator does), with the same bound.
nlohmann::json read_json_value(std::istream& in, int max_depth = kMaxJsonDepth);

}  // namespace utils
}  // namespace tarvik
