#include "lib_utils/tarvik/utils/json_text_feed.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lib_utils/tarvik/utils/log_excerpt.hpp"

namespace tarvik {
namespace utils {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The decimal digits (trailing zeros left out) of 2^1024 - 2^970, half way
// from the largest double to 2^1024, a number of 309 integer digits: strtod
// rounds a decimal at least that large to infinity (a tie goes to the even
// 2^1024), one below it to a finite double.
constexpr std::string_view kOverflowDigits =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587"
    "207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711"
    "531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093"
    "042880177904174497792";
constexpr long long kOverflowExponent = 308;  // of the leading digit of that number

// Whether the number (well-formed JSON) is too large for a double: the
// library then refuses it ("number overflow").
bool overflows(std::string_view number) {
  size_t i = number[0] == '-' ? 1 : 0;
  // The significant digits, from the first that is not 0, and the power of
  // ten of that first one.
  std::string_view integer, fraction, exponent;
  const size_t integer_start = i;
  while (i < number.size() && is_digit(number[i])) ++i;
  integer = number.substr(integer_start, i - integer_start);
  if (i < number.size() && number[i] == '.') {
    const size_t start = ++i;
    while (i < number.size() && is_digit(number[i])) ++i;
    fraction = number.substr(start, i - start);
  }
  bool negative_exponent = false;
  if (i < number.size()) {  // 'e' or 'E'
    ++i;
    if (number[i] == '+' || number[i] == '-') negative_exponent = number[i++] == '-';
    exponent = number.substr(i);
  }
  long long lead = 0;
  size_t first = integer.find_first_not_of('0');
  std::string_view rest_integer, rest_fraction;
  if (first != std::string_view::npos) {
    lead = static_cast<long long>(integer.size() - first) - 1;
    rest_integer = integer.substr(first);
    rest_fraction = fraction;
  } else {
    first = fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return false;  // zero
    lead = -static_cast<long long>(first) - 1;
    rest_fraction = fraction.substr(first);
  }
  // Any exponent beyond the text's length decides alone: saturate there.
  long long power = 0;
  for (const char c : exponent) {
    if (power < (1LL << 50)) power = power * 10 + (c - '0');
  }
  lead += negative_exponent ? -power : power;
  if (lead != kOverflowExponent) return lead > kOverflowExponent;
  size_t k = 0;
  for (const std::string_view part : {rest_integer, rest_fraction}) {
    for (const char c : part) {
      if (k == kOverflowDigits.size()) return true;
      if (c != kOverflowDigits[k]) return c > kOverflowDigits[k];
      ++k;
    }
  }
  return k == kOverflowDigits.size();  // fewer digits: below, as its last digit is not 0
}

// `raw` as the lexer quotes a token, a byte below 0x20 as "<U+XXXX>": its
// first bytes, at least `bytes` of them when it has that many.
std::string quoted(std::string_view raw, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < raw.size() && out.size() < bytes; ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c <= 0x1f) {
      char escaped[9];
      std::snprintf(escaped, sizeof escaped, "<U+%.4X>", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string JsonStandIn::quoted_prefix(size_t bytes) const { return quoted(original, bytes); }

size_t JsonStandIn::quoted_size() const {
  size_t size = original.size();
  for (const char c : original) {
    if (static_cast<unsigned char>(c) <= 0x1f) size += 7;
  }
  return size;
}

void JsonTextFeed::next_run(const char*& next, const char*& run_end) {
  if (in_stand_in_) {
    in_stand_in_ = false;
    next = text_.data() + resume_;
  }
  const char* const end = text_.data() + text_.size();
  if (next == end) {
    next = run_end = nullptr;
    return;
  }
  if (!stand_in_made_) {
    // Up to the next string or number (or a stand-in found on the way).
    run_end = next;
    while (run_end != end && *run_end != '"' && *run_end != '-' && !is_digit(*run_end)) {
      if (*run_end == ' ' || *run_end == '\t' || *run_end == '\r') {
        const char* blank_end = run_end;
        while (blank_end != end && (*blank_end == ' ' || *blank_end == '\t' || *blank_end == '\r')) ++blank_end;
        if (static_cast<size_t>(blank_end - run_end) > kJsonLongToken) {
          blank_refused(static_cast<size_t>(run_end - text_.data()), static_cast<size_t>(blank_end - text_.data()));
          if (stand_in_made_) break;
        }
        run_end = blank_end;
        continue;
      }
      note(*run_end++);
    }
    if (run_end != next) return;
    if (!stand_in_made_) {
      const size_t at = static_cast<size_t>(next - text_.data());
      reset_at_ = at;
      if (*next == '"') {
        look_at_string(at);
      } else {
        look_at_number(at);
      }
      last_ = 'v';
      if (!stand_in_made_) {
        run_end = text_.data() + token_end_;
        return;
      }
    }
  }
  // A stand-in is fed where it starts; the parse ends at it, and the rest
  // of the text goes as it is.
  const char* const stand_in_at = text_.data() + stand_in_at_;
  if (!stand_in_fed_ && next == stand_in_at) {
    stand_in_fed_ = true;
    in_stand_in_ = true;
    next = stand_in_bytes_.data();
    run_end = next + stand_in_bytes_.size();
    return;
  }
  run_end = stand_in_fed_ || next > stand_in_at ? end : stand_in_at;
}

// As the library's lexer reads a string: the error it would end in, if any,
// is found at the same byte.
void JsonTextFeed::look_at_string(const size_t start) {
  const size_t n = text_.size();
  auto byte = [&](size_t at) { return static_cast<unsigned char>(text_[at]); };
  // The first byte at or after `at` that is not a hex digit, within `count`.
  auto not_hex = [&](size_t at, size_t count) {
    for (size_t k = 0; k < count; ++k, ++at) {
      if (at == n || !is_hex(text_[at])) return at;
    }
    return std::string_view::npos;
  };
  auto code = [&](size_t at) { return std::stoi(std::string(text_.substr(at, 4)), nullptr, 16); };
  // A quote within the bound that no backslash escapes ends the string,
  // or the lexer ends it earlier: a short token, read as it is.
  const size_t bound = std::min(n, start + kJsonLongToken);
  const void* quote = std::memchr(text_.data() + start + 1, '"', bound - start - 1);
  if (quote != nullptr) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - text_.data());
    if (text_[at - 1] != '\\') {
      token_end_ = at + 1;
      return;
    }
  }
  size_t i = start + 1;
  size_t unit = i;  // where the character or escape being read starts
  size_t bad = n;   // the byte the string is refused at; n: the end of the text
  while (true) {
    unit = i;
    if (i == n) break;
    const unsigned char c = byte(i);
    if (c == '"') {
      token_end_ = i + 1;
      if (token_end_ - start > kJsonLongToken && !at_key()) literal_refused(start, token_end_, "\"\"");
      return;
    }
    if (c < 0x20) {
      bad = i;
      break;
    }
    if (c == '\\') {
      const char e = i + 1 < n ? text_[i + 1] : '\0';
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        i += 2;
        continue;
      }
      if (e != 'u') {
        bad = i + 1 < n ? i + 1 : n;
        break;
      }
      bad = not_hex(i + 2, 4);
      if (bad != std::string_view::npos) break;
      const int first = code(i + 2);
      i += 6;
      if (first >= 0xDC00 && first <= 0xDFFF) {
        bad = i - 1;
        break;
      }
      if (first >= 0xD800 && first <= 0xDBFF) {
        // The library reads "\u" and four hex digits more, at once.
        if (i == n || text_[i] != '\\') {
          bad = i;
          break;
        }
        if (i + 1 == n || text_[i + 1] != 'u') {
          bad = i + 1;
          break;
        }
        bad = not_hex(i + 2, 4);
        if (bad != std::string_view::npos) break;
        const int second = code(i + 2);
        i += 6;
        if (second < 0xDC00 || second > 0xDFFF) {
          bad = i - 1;
          break;
        }
      }
      bad = n;
      continue;
    }
    if (c < 0x80) {
      // The run of plain bytes from here.
      ++i;
      while (i < n && byte(i) >= 0x20 && byte(i) < 0x80 && byte(i) != '"' && byte(i) != '\\') ++i;
      continue;
    }
    // A UTF-8 sequence.
    const tarvik::string::Utf8Lead shape = tarvik::string::utf8_lead(c);
    if (shape.length == 0) {
      bad = i;
      break;
    }
    const size_t follow = shape.length - 1;
    const unsigned char low = shape.low, high = shape.high;
    bool cut = false;
    size_t j = i + 1;
    for (size_t k = 0; k < follow && !cut; ++k) {
      cut = j == n || byte(j) < (k == 0 ? low : 0x80) || byte(j) > (k == 0 ? high : 0xbf);
      if (!cut) ++j;
    }
    if (cut) {
      bad = j;  // n: the sequence is cut by the end of the text
      break;
    }
    i = j;
  }
  const bool at_end = bad == n;
  const size_t last = at_end ? n : bad + 1;
  if (last - start <= kJsonLongToken) {
    token_end_ = last;
    return;
  }
  // The opening quote and the character or escape refused: the same error.
  substitute(start, "\"" + std::string(text_.substr(unit, last - unit)), last, at_end);
}

// As the library's lexer reads a number.
void JsonTextFeed::look_at_number(const size_t begin) {
  const size_t n = text_.size();
  auto digit = [&](size_t at) { return at < n && is_digit(text_[at]); };
  size_t i = begin;
  if (text_[i] == '-') ++i;
  if (!digit(i)) {  // "-" and what follows: a short token
    token_end_ = i < n ? i + 1 : n;
    return;
  }
  if (text_[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  // A refused number: a short start that leaves the lexer where the
  // number's byte `i` is refused. A stand-in begins with the byte the
  // number begins with: the lexer reads that byte to end the token before.
  const char* refused = nullptr;
  if (i < n && text_[i] == '.') {
    ++i;
    if (!digit(i)) refused = ".";
    while (digit(i)) ++i;
  }
  if (refused == nullptr && i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    ++i;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) {
      ++i;
      if (!digit(i)) refused = "e+";
    } else if (!digit(i)) {
      refused = "e";
    }
    while (digit(i)) ++i;
  }
  const char first = text_[begin];
  const std::string head = first == '-' ? "-0" : std::string(1, first);
  if (refused != nullptr) {
    const size_t last = i < n ? i + 1 : n;
    if (last - begin <= kJsonLongToken) {
      token_end_ = last;
      return;
    }
    substitute(begin, head + refused + std::string(text_.substr(i, last - i)), last, i == n);
    return;
  }
  // A well-formed number: one too large for a double is refused once read.
  if (i - begin > kJsonLongToken && overflows(text_.substr(begin, i - begin))) {
    substitute(begin, first == '0' ? "0.1e999" : first == '-' ? "-1e999" : head + "e999", i, false);
    return;
  }
  token_end_ = i;
  if (i - begin > kJsonLongToken) {
    // A short number the lexer ends as it ends this one.
    const bool exponent = text_.find_first_of("eE", begin) < i;
    const bool fraction = !exponent && text_.find('.', begin) < i;
    literal_refused(begin, i, (first == '-' ? "-1" : head) + (exponent ? "e0" : fraction ? ".0" : "0"));
  }
}

void JsonTextFeed::note(char c) {
  switch (c) {
    case '{':
    case '[':
      if (depth_ < kFollowedDepth) in_object_[depth_] = c == '{';
      ++depth_;
      last_ = c;
      break;
    case '}':
    case ']':
      if (depth_ > 0) --depth_;
      last_ = 'v';
      break;
    case ',':
    case ':':
      last_ = c;
      break;
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      break;
    default:
      last_ = 'v';
  }
}

bool JsonTextFeed::at_key() const {
  if (depth_ == 0) return false;
  if (depth_ > kFollowedDepth) return true;  // not followed: taken for a key, and left as it is
  return in_object_[depth_ - 1] && (last_ == '{' || last_ == ',');
}

size_t JsonTextFeed::refused_literal(size_t from, size_t& line_break) const {
  const size_t n = text_.size();
  const size_t limit = std::min(n, from + kJsonLongToken);
  // As the lexer reads on: white space, structural bytes and literals, up
  // to another string or number, the end, or a refused literal.
  for (size_t j = from; j < limit;) {
    const char c = text_[j];
    if (c == '\n' && line_break == SIZE_MAX) line_break = j;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '[' || c == ']' || c == '{' || c == '}' ||
        c == ':' || c == ',') {
      ++j;
      continue;
    }
    if (c == '"' || c == '-' || is_digit(c) || c == '\0') return SIZE_MAX;  // another token, or the end
    const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
    if (word.empty()) return j;
    size_t k = 1;
    while (k < word.size() && j + k < n && text_[j + k] == word[k]) ++k;
    if (k < word.size()) return j + k;
    j += k;
  }
  return SIZE_MAX;
}

bool JsonTextFeed::literal_refused(const size_t at, const size_t end, const std::string& short_run) {
  size_t line_break = SIZE_MAX;
  const size_t bad = refused_literal(end, line_break);
  if (bad == SIZE_MAX) return false;
  const size_t n = text_.size();
  const size_t last = bad < n ? bad + 1 : n;
  substitute(at, short_run + std::string(text_.substr(end, last - end)), last, bad == n);
  stand_in_.shift_from = at + short_run.size();
  stand_in_.line_break = line_break;
  return true;
}

void JsonTextFeed::blank_refused(const size_t at, const size_t end) {
  // What the lexer quotes starts where the last string or number began.
  if (at - reset_at_ > kJsonLongToken) return;
  // Two blanks: a literal cut by the first is refused before the shift.
  if (!literal_refused(at, end, std::string(text_.substr(at, 2)))) return;
  stand_in_.original = text_.substr(reset_at_, resume_ - reset_at_);
  stand_in_.token = quoted(text_.substr(reset_at_, at - reset_at_), SIZE_MAX) + stand_in_.token;
}

void JsonTextFeed::substitute(const size_t at, std::string bytes, size_t resume, bool refused_at_end) {
  stand_in_.original = text_.substr(at, resume - at);
  stand_in_.skipped = resume - at - bytes.size();
  // The lexer counts the end of the text as one more byte read.
  stand_in_.error_byte = at + bytes.size() + (refused_at_end ? 1 : 0);
  stand_in_.token = quoted(bytes, SIZE_MAX);
  stand_in_bytes_ = std::move(bytes);
  stand_in_made_ = true;
  stand_in_at_ = at;
  resume_ = resume;
}

}  // namespace utils
}  // namespace tarvik
