/*
 * Implements the text helpers: repetition by doubling, joining, trimming by a character predicate,
 * ASCII lower-casing and splitting on one character. Each returns a new string and leaves its
 * input unchanged.
 */
#include "lib_utils/tarvik/utils/string_utils.hpp"

namespace tarvik {
namespace string {

std::string duplicate(const std::string& text, uint64_t count) {
  if (count == 0 || text.empty()) return std::string();
  if (count == 1) return text;
  // A one-character text is filled directly, with no doubling.
  if (text.size() == 1) return std::string(count, text[0]);
  const size_t total = text.size() * count;
  std::string result;
  result.reserve(total);
  result = text;
  // Double while that stays within the total, then top up.
  while (result.size() * 2 <= total) result += result;
  result.append(result, 0, total - result.size());
  return result;
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string result;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) result += separator;
    result += items[i];
  }
  return result;
}

std::string trim(const std::string& text, const std::function<bool(char)>& char_class) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && char_class(text[begin])) ++begin;
  while (end > begin && char_class(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string to_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    // "a,,b," on ',' gives "a", "", "b", "". An empty text gives one empty piece.
    size_t pos = text.find(separator, start);
    if (pos == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace string
}  // namespace tarvik
