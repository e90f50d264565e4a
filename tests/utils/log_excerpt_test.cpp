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
      // bytes that are no UTF-8 are escaped too: the line stays printable
      {"\xff\xfe", 64, "\\xff\\xfe"},
      {"end \xc3", 64, "end \\xc3"},         // a sequence cut off
      {"\xc3(", 64, "\\xc3("},               // a lead byte without its continuation
      {"\xc0\xaf", 64, "\\xc0\\xaf"},        // an overlong form
      {"\xed\xa0\x80", 64, "\\xed\\xa0\\x80"},  // a surrogate
      {"\xf4\x90\x80\x80", 64, "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xe2\x82\xac \xf0\x9f\x98\x80", 64, "\xe2\x82\xac \xf0\x9f\x98\x80"},  // 3 and 4 bytes
      // a character is never split by the cut
      {"a\xc3\xa9", 2, "a...[+2 bytes]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tarvik::string::log_excerpt(c.text, c.max_bytes), c.expected) << c.expected;
  }
}

}  // namespace
