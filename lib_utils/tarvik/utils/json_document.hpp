// Freeing a JSON tree without allocating. The JSON library's own teardown of
// a non-empty array or object first moves all its children onto a heap
// stack: it allocates in a destructor. When that allocation fails (the very
// state in which a parse or a proof gave up for want of memory), the
// exception leaves the destructor and the process ends. A tree freed from
// its leaves up gives the library only empty arrays and objects, whose
// teardown allocates nothing.
#pragma once

#include <utility>

#include <nlohmann/json.hpp>

namespace tarvik {
namespace utils {

// Frees every value inside `value`, deepest first, leaving `value` an empty
// array or object (or the scalar it was). Recurses as deep as the tree nests:
// parse_json bounds that for every document read from outside.
void release_json(nlohmann::json& value) noexcept;

// A copy of `value`; a copy that fails part-way is released as above (the
// library's own copy would free its part-made tree in its own way).
nlohmann::json copy_json(const nlohmann::json& value);

// A document that is freed so when it dies or is replaced.
class JsonDocument {
 public:
  JsonDocument() = default;
  JsonDocument(nlohmann::json value) noexcept : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  JsonDocument(JsonDocument&& other) noexcept : value_(std::move(other.value_)) {}
  JsonDocument& operator=(JsonDocument&& other) noexcept {
    if (this != &other) {
      release_json(value_);
      value_ = std::move(other.value_);
    }
    return *this;
  }
  JsonDocument(const JsonDocument& other) : value_(copy_json(other.value_)) {}
  JsonDocument& operator=(const JsonDocument& other) {
    if (this != &other) {
      nlohmann::json copy = copy_json(other.value_);
      release_json(value_);
      value_ = std::move(copy);
    }
    return *this;
  }
  ~JsonDocument() { release_json(value_); }

  const nlohmann::json& operator*() const noexcept { return value_; }
  const nlohmann::json* operator->() const noexcept { return &value_; }
  nlohmann::json& get() noexcept { return value_; }

 private:
  nlohmann::json value_;
};

}  // namespace utils
}  // namespace tarvik
