#include "lib_utils/tarvik/utils/json_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "lib_utils/tarvik/utils/json_document.hpp"
#include "lib_utils/tarvik/utils/json_text_feed.hpp"
#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace tarvik {
namespace utils {

namespace {

using json = nlohmann::json;

// Bytes of a key, or of a key in a place, shown in an error text.
constexpr size_t kShownKey = 64;
// Bytes of a token shown in a syntax error text.
constexpr size_t kShownToken = 200;
constexpr const char* kNulAtEnd =
    "syntax error while parsing value - unexpected NUL byte; expected end of input";

// The token as an error text shows it: unprintable bytes escaped, and cut
// with the whole length named when long. Nothing changes in a short
// printable token, so the library's text stays as it was. `token` is the
// token, or its first bytes (all kShownToken of them and the character
// across the cut), and `size` the size of the whole.
std::string shown_token(std::string_view token, size_t size) {
  std::string out;
  const size_t taken = tarvik::string::append_escaped(out, token, kShownToken, tarvik::string::Escape::controls);
  if (taken < size) out += "...[" + std::to_string(size) + " bytes]";
  return out;
}

// The library's error with the token it quotes, `token`, shown as `shown`;
// read through a feed that gave the lexer other bytes than the text's (see
// json_text_feed.hpp), with its place in the text.
[[noreturn]] void throw_shown(const json::exception& error, const std::string& token, const std::string& shown,
                              const JsonTextFeed* feed = nullptr, bool at_stand_in = false) {
  const std::string what = error.what();
  const size_t at = shown == token ? std::string::npos : what.find("'" + token + "'");
  const bool moved = feed != nullptr && feed->shortened() && error.id / 100 == 1;
  if (at == std::string::npos && !moved) {
    switch (error.id / 100) {
      case 1: throw static_cast<const json::parse_error&>(error);
      case 4: throw static_cast<const json::out_of_range&>(error);
      default: throw std::runtime_error(what);
    }
  }
  const std::string text =
      at == std::string::npos ? what : what.substr(0, at + 1) + shown + what.substr(at + 1 + token.size());
  // The library prefixes its head again: hand it the text after the head.
  const size_t head_end = text.find("] ");
  const std::string body = head_end == std::string::npos ? text : text.substr(head_end + 2);
  switch (error.id / 100) {
    case 1: {
      const auto& parse_error = static_cast<const json::parse_error&>(error);
      // "parse error at line L, column C: <message>"
      nlohmann::detail::position_t where;
      size_t byte = parse_error.byte;
      size_t line = 0, column = 0;
      const size_t message_at = body.find(": ");
      if (std::sscanf(body.c_str(), "parse error at line %zu, column %zu:", &line, &column) == 2 &&
          line > 0 && message_at != std::string::npos) {
        size_t lines = line - 1;
        if (moved) feed->place(byte, lines, column, at_stand_in);
        where.chars_read_total = byte;
        where.lines_read = lines;
        where.chars_read_current_line = column;
        throw json::parse_error::create(error.id, where, body.substr(message_at + 2), nullptr);
      }
      if (moved) {
        size_t lines = 0;
        column = byte;
        feed->place(byte, lines, column, at_stand_in);
      }
      where.chars_read_total = byte;
      const std::string message = message_at == std::string::npos ? body : body.substr(message_at + 2);
      throw json::parse_error::create(error.id, where.chars_read_total, message, nullptr);
    }
    case 4: throw json::out_of_range::create(error.id, body, nullptr);
    default: throw std::runtime_error(text);
  }
}

// One step of the path to a value: a member's key or an element's index.
struct Step {
  const std::string* key = nullptr;  // null for an array element
  size_t index = 0;
};

// Builds the document from the parser's events like the library's own
// builder, and refuses an array or object that would open deeper than the
// bound before anything of it is built, and a key an object already holds.
// With a containment level, such a fault inside a value of that level
// discards that value alone: the events up to its end are passed over.
// With a shape, only what it reads is built (see parse_json_kept), and
// every value met counts against a bound; with both, a fault inside a member
// passed over is one of the value of the containment level around it.
class BoundedBuilder {
 public:
  BoundedBuilder(json& root, int max_depth, int contain_level = -1,
                 std::vector<JsonFault>* faults = nullptr)
      : root_(root), max_depth_(max_depth), contain_level_(contain_level), faults_(faults) {}

  // Keeps what `shape` reads, and refuses more than `max_values` values.
  void keep(const JsonShape* shape, size_t max_values, std::string_view document) {
    root_shape_ = shape;
    max_values_ = max_values;
    document_ = document;
  }

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  // A long string or number reaches the lexer short (see json_text_feed.hpp):
  // the value it stands for, when it is kept.
  // (counted first: a value past the bound ends the parse before it is read)
  bool number_float(json::number_float_t value, const json::string_t&) {
    count();
    if (feed_ != nullptr) feed_->take_number(value, kept());
    return store(value);
  }
  bool string(json::string_t& value) {
    count();
    if (feed_ != nullptr) feed_->take_string(value, kept());
    return store(std::move(value));
  }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(json::string_t& name) {
    if (feed_ != nullptr) feed_->take_string(name, skipping_ == 0 && passing_ == 0);
    if (skipping_ > 0 || passing_ > 0) return true;
    // The shape of the object, if read by one, decides whether the member
    // is kept, and gives the shape of its value.
    const JsonShape* object_shape = shapes_.back();
    member_shape_ = nullptr;
    if (object_shape != nullptr && object_shape->kind() == JsonShape::Kind::each) {
      member_shape_ = &object_shape->elements();
    } else if (object_shape != nullptr) {
      member_shape_ = object_shape->member(name);
      if (member_shape_ == nullptr) {
        pass_next_ = true;
        // Its place names it, should a fault inside it be contained.
        if (contain_level_ > 0) passed_key_.swap(name);
        return true;
      }
    }
    auto& members = open_.back()->get_ref<json::object_t&>();
    const auto [it, added] = members.emplace(std::move(name), nullptr);
    if (!added) {
      fault(open_.size() - 1, JsonDuplicateKey("duplicate key '" +
                                               tarvik::string::log_excerpt(it->first, kShownKey) +
                                               "' at " + place(open_.size())));
      return true;
    }
    member_ = &it->second;
    member_key_ = &it->first;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }

  // The text the parser reads, when it is fed with long tokens short and
  // stand-ins for long stretches it refuses.
  void read_from(JsonTextFeed* feed) { feed_ = feed; }

  // Where this parse ends before any syntax error, for the feed to read no
  // further: a value past the bound always; nesting too deep unless a fault
  // inside a contained value discards that value alone and the parse goes on.
  JsonParseBounds bounds() const {
    JsonParseBounds bounds;
    bounds.values = max_values_;
    if (contain_level_ <= 0 || max_depth_ <= 0) bounds.depth = static_cast<size_t>(std::max(max_depth_, 0));
    return bounds;
  }

  [[noreturn]] bool parse_error(std::size_t at, const std::string& token, const json::exception& error) {
    // The parser hands its error over as the base class; throw it as what it is.
    const JsonStandIn* stand_in = feed_ == nullptr ? nullptr : feed_->stand_in();
    if (stand_in != nullptr && at == stand_in->error_byte && stand_in->quoted_as(token)) {
      // Refused at the stand-in: the error of the text it stands for.
      throw_shown(error, token, shown_token(stand_in->quoted_prefix(kShownToken + 8), stand_in->quoted_size()),
                  feed_, true);
    }
    throw_shown(error, token, shown_token(token, token.size()), feed_);
  }

 private:
  // Whether the next value is stored.
  bool kept() const { return skipping_ == 0 && passing_ == 0 && !pass_next_; }

  template <typename Value>
  json* place_value(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }

  template <typename Value>
  bool add(Value&& value) {
    count();
    return store(std::forward<Value>(value));
  }

  // A value counted: stored where it is kept.
  template <typename Value>
  bool store(Value&& value) {
    if (skipping_ > 0 || passing_ > 0) return true;
    if (pass_next_) {
      pass_next_ = false;
      return true;
    }
    place_value(std::forward<Value>(value));
    return true;
  }

  // One more value of the text.
  void count() {
    if (++values_ > max_values_) throw JsonTooLarge(document_, max_values_);
  }

  // The shape the next value is read by; null: kept whole.
  const JsonShape* next_shape() const {
    if (open_.empty()) return root_shape_;
    const JsonShape* parent = shapes_.back();
    if (parent == nullptr) return nullptr;
    return open_.back()->is_array() ? &parent->elements() : member_shape_;
  }

  bool open(json::value_t kind) {
    count();
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (passing_ > 0 || pass_next_) {
      pass_next_ = false;
      ++passing_;
      if (open_.size() + passing_ > static_cast<size_t>(max_depth_)) passed_fault(JsonTooDeep(max_depth_));
      return true;
    }
    const json* parent = open_.empty() ? nullptr : open_.back();
    Step step;
    if (parent != nullptr && parent->is_object()) step.key = member_key_;
    if (parent != nullptr && parent->is_array()) step.index = parent->size();
    const JsonShape* shape = next_shape();
    const auto wanted = kind == json::value_t::object ? JsonShape::Kind::object : JsonShape::Kind::array;
    if (shape != nullptr && shape->kind() != wanted && shape->kind() != JsonShape::Kind::each) shape = nullptr;
    shapes_.push_back(shape);
    steps_.push_back(step);
    open_.push_back(place_value(kind));
    if (static_cast<int>(open_.size()) > max_depth_) fault(open_.size() - 1, JsonTooDeep(max_depth_));
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    if (passing_ > 0) {
      --passing_;
      return true;
    }
    open_.pop_back();
    steps_.pop_back();
    shapes_.pop_back();
    return true;
  }

  // The place of the value open at `level` (0 = the root) as a path:
  // "tx_witness[3].tx", or "the top level".
  std::string place(size_t level) const {
    if (level <= 1) return "the top level";
    std::string path;
    for (size_t i = 1; i < level; ++i) {
      if (steps_[i].key == nullptr) {
        path += "[" + std::to_string(steps_[i].index) + "]";
      } else {
        if (!path.empty()) path += '.';
        path += tarvik::string::log_excerpt(*steps_[i].key, kShownKey);
      }
    }
    return path;
  }

  json::json_pointer pointer(size_t level) const {
    json::json_pointer where;
    for (size_t i = 1; i <= level; ++i) {
      where = steps_[i].key == nullptr ? where / steps_[i].index : where / *steps_[i].key;
    }
    return where;
  }

  // A fault found while the value open at `level` is built: the value of
  // the containment level around it is discarded, or the error thrown.
  template <typename Error>
  void fault(size_t level, const Error& error) {
    if (contain_level_ <= 0 || level == 0) throw error;
    const size_t discarded = std::min(level, static_cast<size_t>(contain_level_));
    faults_->push_back({pointer(discarded), error.what()});
    release_json(*open_[discarded]);
    *open_[discarded] = json(json::value_t::discarded);
    // The events of the values still open inside it, itself included, up to
    // their ends are passed over.
    skipping_ = open_.size() - discarded;
    open_.resize(discarded);
    steps_.resize(discarded);
    shapes_.resize(discarded);
  }

  // A fault inside the member being passed over (a member of the innermost
  // value built): the value of the containment level around it is
  // discarded; when the member lies at that level or above, nothing built
  // holds it, so only the fault is added. The member's events up to its end
  // are passed over either way.
  template <typename Error>
  void passed_fault(const Error& error) {
    const size_t level = open_.size();  // the member's
    if (contain_level_ <= 0) throw error;
    if (level > static_cast<size_t>(contain_level_)) {
      fault(level - 1, error);
    } else {
      faults_->push_back({pointer(level - 1) / passed_key_, error.what()});
    }
    skipping_ += passing_;
    passing_ = 0;
  }

  json& root_;
  const int max_depth_;
  const int contain_level_;          // <= 0: every fault throws
  std::vector<JsonFault>* faults_;
  std::vector<json*> open_;          // the arrays and objects being filled, outermost first
  std::vector<Step> steps_;          // how each of them is reached from the one before
  json* member_ = nullptr;           // the object member whose key was read last
  const std::string* member_key_ = nullptr;
  size_t skipping_ = 0;              // containers of a discarded value still open
  const JsonShape* root_shape_ = nullptr;  // null: everything is kept
  std::vector<const JsonShape*> shapes_;   // the shape of each open container, null: kept whole
  const JsonShape* member_shape_ = nullptr;  // the shape of the member whose key was read last
  bool pass_next_ = false;           // the next value is a member no shape reads
  size_t passing_ = 0;               // containers of such a member still open
  std::string passed_key_;           // its key, in a parse with a containment level
  size_t values_ = 0;
  size_t max_values_ = SIZE_MAX;
  std::string_view document_ = "JSON";
  JsonTextFeed* feed_ = nullptr;
};

// The JSON library takes a NUL byte for the end of its input: a document, a
// NUL and anything after it would read as the document alone. Called once a
// parse has ended well; the first NUL, if any, is where it ended.
void refuse_nul(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return;
  const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
  nlohmann::detail::position_t where;
  where.chars_read_total = at + 1;
  const size_t line_start = text.rfind('\n', at);
  where.chars_read_current_line = line_start == std::string_view::npos ? at + 1 : at - line_start;
  where.lines_read = static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  throw json::parse_error::create(101, where, kNulAtEnd, nullptr);
}

// The same for a stream: a strict parse that ended well has read up to the
// stream's end, unless it stopped at a NUL.
void refuse_nul(std::istream& in) {
  if (in.eof()) return;
  const auto at = in.tellg();
  throw json::parse_error::create(101, at < 0 ? 0 : static_cast<size_t>(at), kNulAtEnd, nullptr);
}

}  // namespace

JsonTooDeep::JsonTooDeep(int max_depth)
    : std::runtime_error("JSON nested deeper than " + std::to_string(max_depth) + " levels") {}

JsonShape JsonShape::array(JsonShape elements) {
  JsonShape shape(Kind::array);
  shape.elements_.push_back(std::move(elements));
  return shape;
}

JsonShape JsonShape::each(JsonShape values) {
  JsonShape shape(Kind::each);
  shape.elements_.push_back(std::move(values));
  return shape;
}

JsonShape& JsonShape::add_member(std::string key, JsonShape shape) {
  if (member(key) == nullptr) members_.emplace_back(std::move(key), std::move(shape));
  return *this;
}

const JsonShape* JsonShape::member(const std::string& key) const {
  for (const auto& entry : members_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

JsonTooLarge::JsonTooLarge(std::string_view document, size_t max_values)
    : std::runtime_error(std::string(document) + " holds more than " + std::to_string(max_values) +
                         " JSON values") {}

namespace {

// The parse of a text in memory, which the library reads through a feed
// that keeps long refused tokens from it (see json_text_feed.hpp).
void parse_text(std::string_view text, BoundedBuilder& builder) {
  JsonTextFeed feed(text, builder.bounds());
  builder.read_from(&feed);
  json::sax_parse(feed.begin(), feed.end(), &builder);
  refuse_nul(text);
}

// Runs a parse into `result`; what it built when it fails is freed without
// allocating before the failure goes on.
template <typename Parse>
json built_by(Parse&& parse) {
  json result;
  try {
    parse(result);
  } catch (...) {
    release_json(result);
    throw;
  }
  return result;
}

}  // namespace

nlohmann::json parse_json(std::string_view text, int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth);
    parse_text(text, builder);
  });
}

nlohmann::json parse_json(std::istream& in, int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth);
    json::sax_parse(in, &builder);
    refuse_nul(in);
  });
}

nlohmann::json parse_json_isolating(std::string_view text, int level, std::vector<JsonFault>& faults,
                                    int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth, level, &faults);
    parse_text(text, builder);
  });
}

nlohmann::json parse_json_kept(std::string_view text, const JsonShape& shape, size_t max_values,
                               std::string_view document, int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth);
    builder.keep(&shape, max_values, document);
    parse_text(text, builder);
  });
}

nlohmann::json parse_json_kept(std::istream& in, const JsonShape& shape, size_t max_values,
                               std::string_view document, int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth);
    builder.keep(&shape, max_values, document);
    json::sax_parse(in, &builder);
    refuse_nul(in);
  });
}

nlohmann::json parse_json_kept(std::string_view text, const JsonShape& shape, size_t max_values,
                               std::string_view document, int level, std::vector<JsonFault>& faults,
                               int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth, level, &faults);
    builder.keep(&shape, max_values, document);
    parse_text(text, builder);
  });
}

nlohmann::json read_json_value(std::istream& in, int max_depth) {
  return built_by([&](json& result) {
    BoundedBuilder builder(result, max_depth);
    json::sax_parse(in, &builder, json::input_format_t::json, /*strict=*/false);
  });
}

}  // namespace utils
}  // namespace tarvik
