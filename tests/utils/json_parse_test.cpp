#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib_utils/tarvik/utils/json_parse.hpp"

namespace {

using tarvik::utils::JsonTooDeep;
using tarvik::utils::parse_json;

std::string nested_arrays(size_t depth, const std::string& core = "1") {
  return std::string(depth, '[') + core + std::string(depth, ']');
}

std::string nested_objects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"k\":";
  return text + "1" + std::string(depth, '}');
}

// Each text both as a string and as a stream, so both ways in share the bound.
template <typename Check>
void both_ways(const std::string& text, int max_depth, Check check) {
  check(text, [&] { return parse_json(text, max_depth); });
  check(text, [&] {
    std::istringstream in(text);
    return parse_json(in, max_depth);
  });
}

TEST(ParseJson, NestingUpToTheBoundIsRead) {
  struct Case {
    std::string text;
    int max_depth;
  } cases[] = {
      {"5", 0},
      {"\"text\"", 0},
      {"[]", 1},
      {nested_arrays(2), 2},
      {nested_objects(2), 2},
      {R"({"a":[{"b":[1]}],"c":{"d":2}})", 4},
      {nested_arrays(64), tarvik::utils::kMaxJsonDepth},
      {nested_objects(64), tarvik::utils::kMaxJsonDepth},
      // brackets inside a string are no nesting
      {"[\"" + std::string(100000, '[') + "\"]", 1},
      // every kind of value lands where the library's own parse puts it
      {R"({"b":[true,false,null,-7,18446744073709551615,1.5e3,"\u00e9\n",{},[]],"a":{"x":1,"x":2}})", 3},
  };
  for (const auto& c : cases) {
    both_ways(c.text, c.max_depth, [&](const std::string& text, auto parse) {
      nlohmann::json value;
      EXPECT_NO_THROW(value = parse()) << text.substr(0, 80);
      EXPECT_EQ(value, nlohmann::json::parse(text)) << text.substr(0, 80);
    });
  }
}

TEST(ParseJson, DeeperNestingIsRefused) {
  struct Case {
    std::string text;
    int max_depth;
  } cases[] = {
      {"[]", 0},
      {nested_arrays(3), 2},
      {nested_objects(3), 2},
      {R"({"a":[{"b":[1]}]})", 3},
      {nested_arrays(65), tarvik::utils::kMaxJsonDepth},
      {nested_objects(65), tarvik::utils::kMaxJsonDepth},
      // far past any stack, closed or left open
      {nested_arrays(200000), tarvik::utils::kMaxJsonDepth},
      {std::string(200000, '['), tarvik::utils::kMaxJsonDepth},
      {"[1,2," + nested_objects(100000) + "]", tarvik::utils::kMaxJsonDepth},
  };
  for (const auto& c : cases) {
    both_ways(c.text, c.max_depth, [&](const std::string& text, auto parse) {
      try {
        parse();
        ADD_FAILURE() << "accepted: " << text.substr(0, 80);
      } catch (const JsonTooDeep& e) {
        EXPECT_EQ(std::string(e.what()),
                  "JSON nested deeper than " + std::to_string(c.max_depth) + " levels");
      }
    });
  }
}

TEST(ParseJson, SyntaxErrorsStayTheLibrarysErrors) {
  for (const std::string text : {"", "{not json", "[1,", "[1] 2", "{\"a\" 1}"}) {
    both_ways(text, tarvik::utils::kMaxJsonDepth, [&](const std::string&, auto parse) {
      EXPECT_THROW(parse(), nlohmann::json::parse_error) << text;
    });
  }
  both_ways("[1e999]", 4, [&](const std::string&, auto parse) {
    EXPECT_THROW(parse(), nlohmann::json::out_of_range);
  });
}

TEST(ParseJson, FirstValueOfAStreamLeavesTheRestUnread) {
  std::istringstream in(R"({"a":[1]} trailing text)");
  EXPECT_EQ(tarvik::utils::read_json_value(in), nlohmann::json({{"a", {1}}}));
  std::istringstream deep(nested_arrays(65) + " trailing");
  EXPECT_THROW(tarvik::utils::read_json_value(deep), JsonTooDeep);
  std::istringstream empty("");
  EXPECT_THROW(tarvik::utils::read_json_value(empty), nlohmann::json::parse_error);
}

}  // namespace
