#include "lib_utils/tarvik/utils/json_document.hpp"

namespace tarvik {
namespace utils {

void release_json(nlohmann::json& value) noexcept {
  // clear() destroys children that are scalars or empty containers by now:
  // the library's teardown of those reserves room for no child, so nothing
  // is allocated. The containers' own storage goes with their owners.
  if (value.is_array()) {
    auto& elements = value.get_ref<nlohmann::json::array_t&>();
    for (auto& element : elements) release_json(element);
    elements.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    for (auto& member : members) release_json(member.second);
    members.clear();
  }
}

namespace {

// Fills `to`, a null value, with a copy of `from`, containers first, so that
// what is built hangs in `to` at every step.
void fill(nlohmann::json& to, const nlohmann::json& from) {
  if (from.is_array()) {
    to = nlohmann::json::array();
    auto& elements = to.get_ref<nlohmann::json::array_t&>();
    elements.reserve(from.size());
    for (const auto& element : from) {
      elements.emplace_back();
      fill(elements.back(), element);
    }
  } else if (from.is_object()) {
    to = nlohmann::json::object();
    auto& members = to.get_ref<nlohmann::json::object_t&>();
    for (const auto& member : from.items()) fill(members[member.key()], member.value());
  } else {
    to = from;
  }
}

}  // namespace

nlohmann::json copy_json(const nlohmann::json& value) {
  nlohmann::json copy;
  try {
    fill(copy, value);
  } catch (...) {
    release_json(copy);
    throw;
  }
  return copy;
}

}  // namespace utils
}  // namespace tarvik
