#include "lib_utils/tarvik/utils/json_parse.hpp"

#include <utility>
#include <vector>

namespace tarvik {
namespace utils {

namespace {

using json = nlohmann::json;

// Builds the document from the parser's events like the library's own
// builder, and refuses an array or object that would open deeper than the
// bound before anything of it is built.
class BoundedBuilder {
 public:
  BoundedBuilder(json& root, int max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
  bool string(json::string_t& value) { return add(std::move(value)); }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(json::string_t& name) {
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }

  [[noreturn]] bool parse_error(std::size_t, const std::string&, const json::exception& error) {
    // The parser hands its error over as the base class; throw it as what it is.
    switch (error.id / 100) {
      case 1: throw static_cast<const json::parse_error&>(error);
      case 4: throw static_cast<const json::out_of_range&>(error);
      default: throw std::runtime_error(error.what());
    }
  }

 private:
  template <typename Value>
  json* place(Value&& value) {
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
    place(std::forward<Value>(value));
    return true;
  }

  bool open(json::value_t kind) {
    if (static_cast<int>(open_.size()) >= max_depth_) throw JsonTooDeep(max_depth_);
    open_.push_back(place(kind));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  const int max_depth_;
  std::vector<json*> open_;  // the arrays and objects being filled, outermost first
  json* member_ = nullptr;   // the object member whose key was read last
};

}  // namespace

JsonTooDeep::JsonTooDeep(int max_depth)
    : std::runtime_error("JSON nested deeper than " + std::to_string(max_depth) + " levels") {}

nlohmann::json parse_json(std::string_view text, int max_depth) {
  json result;
  BoundedBuilder builder(result, max_depth);
  json::sax_parse(text.data(), text.data() + text.size(), &builder);
  return result;
}

nlohmann::json parse_json(std::istream& in, int max_depth) {
  json result;
  BoundedBuilder builder(result, max_depth);
  json::sax_parse(in, &builder);
  return result;
}

nlohmann::json read_json_value(std::istream& in, int max_depth) {
  json result;
  BoundedBuilder builder(result, max_depth);
  json::sax_parse(in, &builder, json::input_format_t::json, /*strict=*/false);
  return result;
}

}  // namespace utils
}  // namespace tarvik
