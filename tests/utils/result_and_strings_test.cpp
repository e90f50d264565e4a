/*
 * Checks Result, which holds either a value or an Err and hands it out through operator()(err,
 * out) while returning which of the two it holds. Also checks the edge cases of the string helpers
 * duplicate, join, to_string, trim and split.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/result.hpp"
#include "lib_utils/tarvik/utils/string_utils.hpp"

namespace {

namespace ts = tarvik::string;

TEST(Result, HandsOverACopyOfTheValueOrTheError) {
  Result<std::vector<int>> empty_list(std::vector<int>{});
  Err err{"untouched"};
  std::vector<int> out{1, 2};
  // A held value, even an empty one, is copied into out, and err is left alone.
  EXPECT_TRUE(empty_list(err, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(err.message, "untouched");

  Result<std::vector<int>> failed(Err{""});
  err.message = "old";
  out = {3};
  // A held error overwrites err even when its message is empty, and out keeps its old content.
  EXPECT_FALSE(failed(err, out));
  EXPECT_EQ(err.message, "");
  EXPECT_EQ(out, std::vector<int>{3});

  Result<std::vector<int>> value(std::vector<int>{4, 5});
  std::vector<int> first, second;
  value(err, first);
  first.push_back(6);  // the caller's copy, not the stored value
  value(err, second);
  // A second call still yields the stored {4, 5}, so changing an earlier copy does not reach the
  // stored value.
  EXPECT_EQ(second, (std::vector<int>{4, 5}));
}

TEST(StringUtils, DuplicateJoinToString) {
  EXPECT_EQ(ts::duplicate(" ", 2), "  ");
  EXPECT_EQ(ts::duplicate("ab", 3), "ababab");
  EXPECT_EQ(ts::duplicate("abc", 5), "abcabcabcabcabc");
  EXPECT_EQ(ts::duplicate("ab", 0), "");
  EXPECT_EQ(ts::duplicate("", 4), "");
  EXPECT_EQ(ts::join({"8", "32", "64"}, ","), "8,32,64");
  EXPECT_EQ(ts::join({"one"}, ","), "one");
  EXPECT_EQ(ts::join({}, ","), "");
  EXPECT_EQ(ts::to_string(-5), "-5");
  EXPECT_EQ(ts::to_string(0), "0");
}

TEST(StringUtils, TrimAndSplit) {
  EXPECT_EQ(ts::trim(" \n\t \r\v\f"), "");
  EXPECT_EQ(ts::trim("  a  b \n"), "a  b");
  // Only ASCII white space is trimmed.
  EXPECT_EQ(ts::trim("\xa0x\xa0"), "\xa0x\xa0");  // high bytes are not white space
  EXPECT_EQ(ts::split("a\n\nb", '\n'), (std::vector<std::string>{"a", "", "b"}));
  // A trailing separator yields a trailing empty item.
  EXPECT_EQ(ts::split("a\n", '\n'), (std::vector<std::string>{"a", ""}));
}

}  // namespace
