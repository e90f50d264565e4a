#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace {

TEST(LogExcerpt, EscapesControlBytesAndCutsLongText) {
  struct Case {
    std::string text;
    size_t max_bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"block_json_str", 64, "block_json_str"},
      {"", 64, ""},
      {"a\nb\rc", 64, "a\\x0ab\\x0dc"},  // no line break can reach the log
      {std::string("t\0\x1b\x7f", 4), 64, "t\\x00\\x1b\\x7f"},
      {"back\\x0a", 64, "back\\x5cx0a"},  // an escape in the input stays tellable
      {"\xc3\xa9t\xc3\xa9", 64, "\xc3\xa9t\xc3\xa9"},  // UTF-8 left as it is
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef...[+1 bytes]"},
      {std::string(100000, 'x'), 3, "xxx...[+99997 bytes]"},
      {"\n\n\n\n", 2, "\\x0a\\x0a...[+2 bytes]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tarvik::string::log_excerpt(c.text, c.max_bytes), c.expected) << c.expected;
  }
}

}  // namespace
