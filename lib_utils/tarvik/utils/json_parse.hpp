// The one way JSON from outside the process is read: a parse that refuses
// nesting deeper than any real document needs (a block witness has 6 levels,
// key and proof files 4), before the deep value is ever built. Deep values
// would overflow the stack of the recursive code that copies, compares and
// writes them later. A key given twice in one object is refused too: the
// JSON library would keep the last silently, another reader the first.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvik {
namespace utils {

constexpr int kMaxJsonDepth = 64;

class JsonTooDeep : public std::runtime_error {
 public:
  explicit JsonTooDeep(int max_depth);
};

// Text, e.g. "duplicate key 'amount' at tx_witness[3].tx"; the key and the
// place are escaped and cut as in a log line.
class JsonDuplicateKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one JSON document; a syntax error throws the JSON library's
// parse_error (a long token it quotes cut, unprintable bytes escaped; a NUL
// byte anywhere is one, though the library alone would end the text there),
// nesting deeper than max_depth arrays/objects throws JsonTooDeep, a key
// repeated in one object JsonDuplicateKey.
nlohmann::json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);
nlohmann::json parse_json(std::istream& in, int max_depth = kMaxJsonDepth);

// A value that could not be read, left in the document as a discarded value.
struct JsonFault {
  nlohmann::json::json_pointer where;
  std::string what;  // the text parse_json would have thrown
};

// For a document of independent records: like parse_json, but too deep a
// nesting or a duplicate key inside a value `level` levels down (the root is
// level 0, its elements and members level 1, ...) discards that value alone
// and is added to `faults`; one found above that level throws as in
// parse_json. Syntax errors always throw.
nlohmann::json parse_json_isolating(std::string_view text, int level, std::vector<JsonFault>& faults,
                                    int max_depth = kMaxJsonDepth);

// Reads the first JSON value of the stream and leaves what follows it unread
// (as the library's stream operator does), with the same bound.
nlohmann::json read_json_value(std::istream& in, int max_depth = kMaxJsonDepth);

}  // namespace utils
}  // namespace tarvik
