#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace oxel {
namespace utils {

// Parses the JSON file at path; the null value (and an ERROR line) when the
// file cannot be opened. A malformed file throws the JSON library's parse error.
nlohmann::json loadJSON(const std::string& path);

}  // namespace utils
}  // namespace oxel
