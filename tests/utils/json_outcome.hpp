// What a parse of a JSON text ends in: the text of its error, its kind and
// place, or the document read (dumped). Two parses of one text compare so.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "lib_utils/tarvik/utils/json_parse.hpp"

namespace json_test {

struct Outcome {
  std::string what;
  int id = 0;
  size_t byte = 0;
  std::string value;

  bool operator==(const Outcome& other) const {
    return what == other.what && id == other.id && byte == other.byte && value == other.value;
  }
};

// Library errors keep their id; a duplicate key is -1, a text nested too
// deep -2, one of too many values -3.
template <typename Parse>
Outcome outcome_of(Parse parse) {
  Outcome out;
  try {
    out.value = parse().dump();
  } catch (const nlohmann::json::parse_error& e) {
    out = {e.what(), e.id, e.byte, {}};
  } catch (const nlohmann::json::exception& e) {
    out = {e.what(), e.id, 0, {}};
  } catch (const tarvik::utils::JsonDuplicateKey& e) {
    out = {e.what(), -1, 0, {}};
  } catch (const tarvik::utils::JsonTooDeep& e) {
    out = {e.what(), -2, 0, {}};
  } catch (const tarvik::utils::JsonTooLarge& e) {
    out = {e.what(), -3, 0, {}};
  }
  return out;
}

}  // namespace json_test
