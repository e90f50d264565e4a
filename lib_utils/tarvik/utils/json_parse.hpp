// The one way JSON from outside the process is read: a parse that refuses
// nesting deeper than any real document needs (a block witness has 6 levels,
// key and proof files 4), before the deep value is ever built. Deep values
// would overflow the stack of the recursive code that copies, compares and
// writes them later. A key given twice in one object is refused too: the
// JSON library would keep the last silently, another reader the first.
// A parse that fails part-way frees what it built without allocating (see
// json_document.hpp).
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// What a reader reads of a document. An object shape names the members read,
// each with the shape of its value; an array shape gives the shape of every
// element; an each shape is read in either form, an array or an object, and
// gives the shape of every element or of every member value (all members are
// read: a list of records some sender writes as an object of them); a value
// read as it is (a number, a string, ...) has the whole shape.
class JsonShape {
 public:
  enum class Kind { whole, object, array, each };

  JsonShape() = default;  // whole
  static JsonShape object() { return JsonShape(Kind::object); }
  static JsonShape array(JsonShape elements);
  static JsonShape each(JsonShape values);

  Kind kind() const { return kind_; }
  // For an object shape: adds a member (a key added twice keeps the first).
  JsonShape& add_member(std::string key, JsonShape shape);
  // The shape of the member `key`, or null when it is not read.
  const JsonShape* member(const std::string& key) const;
  const std::vector<std::pair<std::string, JsonShape>>& members() const { return members_; }
  // For an array or each shape: the shape of each element (or member value).
  const JsonShape& elements() const { return elements_.front(); }

 private:
  explicit JsonShape(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::whole;
  std::vector<std::pair<std::string, JsonShape>> members_;
  std::vector<JsonShape> elements_;  // one, for an array or each shape
};

// Text, e.g. "a block witness holds more than 100 JSON values".
class JsonTooLarge : public std::runtime_error {
 public:
  JsonTooLarge(std::string_view document, size_t max_values);
};

// Like parse_json, but only what `shape` reads is built: a member an object
// shape does not name is passed over while it is parsed, with all it holds,
// and never stored (nor checked for duplicate keys); the depth bound holds
// inside it too. A value whose kind is not its shape's (an array where an
// object is read, say) is kept whole, for the reader to refuse as it would.
// Every value of the text, stored or passed over, counts against
// `max_values` (arrays and objects count one each, besides what they hold):
// one more throws JsonTooLarge naming `document`, as soon as it is met.
nlohmann::json parse_json_kept(std::string_view text, const JsonShape& shape, size_t max_values,
                               std::string_view document, int max_depth = kMaxJsonDepth);
nlohmann::json parse_json_kept(std::istream& in, const JsonShape& shape, size_t max_values,
                               std::string_view document, int max_depth = kMaxJsonDepth);

// Both at once, for a document of independent records read by a shape: like
// parse_json_kept, but a fault inside a value `level` levels down discards
// that value alone, as parse_json_isolating does. A fault inside a member
// passed over is one of the value of that level around it, or of the member
// itself when it lies at that level or above: a member never stored is not
// discarded, its fault is added to `faults` at its place all the same. Past
// `max_values` the whole text is refused still.
nlohmann::json parse_json_kept(std::string_view text, const JsonShape& shape, size_t max_values,
                               std::string_view document, int level, std::vector<JsonFault>& faults,
                               int max_depth = kMaxJsonDepth);

}  // namespace utils
}  // namespace tarvik
