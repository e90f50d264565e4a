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

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte below 0x20 as the lexer quotes it: "<U+XXXX>".
struct QuotedControl {
  explicit QuotedControl(unsigned char byte) { std::snprintf(text, sizeof text, "<U+%.4X>", byte); }
  char text[9];
};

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
      out += QuotedControl(c).text;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string JsonStandIn::quoted_prefix(size_t bytes) const { return quoted(original, bytes); }

bool JsonStandIn::quoted_as(std::string_view token) const {
  size_t k = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1f) {
      if (token.substr(k, 8) != QuotedControl(byte).text) return false;
      k += 8;
    } else {
      if (k == token.size() || token[k] != c) return false;
      ++k;
    }
  }
  return k == token.size();
}

size_t JsonStandIn::quoted_size() const {
  size_t size = original.size();
  for (const char c : original) {
    if (static_cast<unsigned char>(c) <= 0x1f) size += 7;
  }
  return size;
}

void JsonTextFeed::next_run(const char*& next, const char*& run_end) {
  const char* const data = text_.data();
  if (in_stand_in_) {
    in_stand_in_ = false;
    next = data + resume_;
    // A long token fed short is read: its value waits for its event. (Not
    // before: the lexer may read the bytes up to it while it ends the token
    // before, whose event comes first.)
    if (!short_token_.empty()) {
      (short_token_[0] == '"' ? long_string_ : long_number_) = short_token_;
      short_token_ = {};
    }
  }
  if (next == data + text_.size()) {
    next = run_end = nullptr;
    return;
  }
  const size_t at = static_cast<size_t>(next - data);
  if (!settled_ && at == ahead_) look_ahead(at);
  const std::string* bytes = nullptr;
  if (stand_in_made_ && !stand_in_fed_ && at == stand_in_from_) {
    stand_in_fed_ = true;
    bytes = &stand_in_bytes_;
    resume_ = stand_in_from_ + stand_in_.original.size();
  } else if (at == short_from_) {
    short_from_ = SIZE_MAX;
    bytes = &short_bytes_;
    resume_ = short_to_;
  }
  if (bytes != nullptr) {
    in_stand_in_ = true;
    next = bytes->data();
    run_end = next + bytes->size();
    return;
  }
  run_end = data + (settled_ ? text_.size() : ahead_);
}

void JsonTextFeed::look_ahead(const size_t at) {
  const size_t n = text_.size();
  const char first = text_[at];
  const bool token = first == '"' || first == '-' || is_digit(first);
  size_t from = at;
  std::string short_token;  // for a long token, a short one the lexer ends as it ends it
  bool key = false, long_token = false;
  if (token) {
    size_t end = 0;
    std::string refused;
    bool at_end = false;
    std::string short_number;
    const bool string = first == '"';
    const bool well_formed = string ? look_at_string(at, end, refused, at_end)
                                    : look_at_number(at, end, refused, at_end, short_number);
    long_token = end - at > kJsonLongToken;
    if (!well_formed) {
      // Refused within the token.
      if (long_token) substitute(at, std::move(refused), end, at_end);
      settled_ = true;
      return;
    }
    if (!string) looked_ += end - at;
    const bool value = expect_ == Expect::value || expect_ == Expect::value_or_end;
    key = string && (expect_ == Expect::key || expect_ == Expect::key_or_end);
    if (long_token) short_token = string ? "\"\"" : short_number;
    if (!value && !key) {
      // Where the parser takes no such token: refused once read.
      if (long_token) substitute(at, short_token, end, false);
      settled_ = true;
      return;
    }
    if (value && !string && long_token) {
      // A number too large for a double is refused once read.
      looked_ += end - at;
      if (overflows(text_.substr(at, end - at))) {
        substitute(at, first == '0' ? "0.1e999" : first == '-' ? "-1e999" : std::string(1, first) + "e999", end,
                   false);
        settled_ = true;
        return;
      }
    }
    expect_ = key ? Expect::colon : Expect::after_value;
    from = end;
  }
  bool ended = false, refused = false;
  size_t next = from;
  if (token && !key && passes_bounds(false)) {
    // The parse ends at this value's event: nothing after it is read.
    ended = true;
  } else {
    next = between(from, ended, refused);
  }
  if (!ended) ahead_ = next;
  if (ended) settled_ = true;
  if (!refused && long_token) {
    // Taken by the parser: fed short, its value read from the text.
    short_from_ = at;
    short_to_ = from;
    short_bytes_ = short_token;
    const size_t left_out = from - at - short_token.size();
    shifts_.emplace_back(at - skipped_, left_out);
    skipped_ += left_out;
    short_token_ = text_.substr(at, from - at);
  }
  const size_t last = next < n ? next + 1 : n;
  if (!refused || last - at <= kJsonLongToken) return;
  // The parse ends in a long stretch: a short one refused at the same byte,
  // each run of blanks one blank. The lexer holds what it is fed, so a
  // stand-in that saves less than half of the stretch is not worth holding
  // beside it: the lexer is fed the text.
  size_t size = (long_token ? short_token.size() : from - at) + (next < n ? 1 : 0);
  for (size_t i = from; i < next; ++i) {
    if (!is_blank(text_[i]) || i == from || !is_blank(text_[i - 1])) ++size;
  }
  looked_ += next - from;
  if (2 * size > last - at) return;
  std::string bytes = long_token ? short_token : std::string(text_.substr(at, from - at));
  bytes.reserve(size);
  for (size_t i = from; i < next; ++i) {
    const char c = text_[i];
    if (!is_blank(c)) {
      bytes += c;
    } else if (i == from || !is_blank(text_[i - 1])) {
      bytes += ' ';
    }
  }
  if (next < n) bytes += text_[next];
  substitute(at, std::move(bytes), last, next == n);
  if (key && long_token) long_string_ = text_.substr(at, from - at);
}

// As the library's lexer reads a string: the error it would end in, if any,
// is found at the same byte.
bool JsonTextFeed::look_at_string(const size_t start, size_t& end, std::string& stand_in, bool& at_end) {
  const size_t n = text_.size();
  auto byte = [&](size_t at) { return static_cast<unsigned char>(text_[at]); };
  // The first byte at or after `at` that is not a hex digit, within `count`.
  auto not_hex = [&](size_t at, size_t count) {
    for (size_t k = 0; k < count; ++k, ++at) {
      if (at == n || !is_hex(text_[at])) return at;
    }
    return std::string_view::npos;
  };
  auto code = [&](size_t at) {
    int value = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text_[at + k];
      value = value * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
  };
  // A quote within the bound that no backslash escapes ends a short string,
  // read as it is. (The lexer may refuse it before its end: then the parse
  // ends in it, where the lexer quotes no more than it.)
  const size_t bound = std::min(n, start + kJsonLongToken);
  const void* quote = std::memchr(text_.data() + start + 1, '"', bound - start - 1);
  if (quote != nullptr) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - text_.data());
    if (text_[at - 1] != '\\') {
      end = at + 1;
      looked_ += end - start;
      return true;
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
      end = i + 1;
      looked_ += end - start;
      return true;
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
  at_end = bad == n;
  end = at_end ? n : bad + 1;
  looked_ += end - start;
  // The opening quote and the character or escape refused: the same error.
  if (end - start > kJsonLongToken) stand_in = "\"" + std::string(text_.substr(unit, end - unit));
  return false;
}

// As the library's lexer reads a number.
bool JsonTextFeed::look_at_number(const size_t begin, size_t& end, std::string& stand_in, bool& at_end,
                                  std::string& short_number) {
  const size_t n = text_.size();
  auto digit = [&](size_t at) { return at < n && is_digit(text_[at]); };
  size_t i = begin;
  if (text_[i] == '-') ++i;
  const char first = text_[begin];
  // A stand-in begins with the byte the number begins with: the lexer may
  // have read that byte to end the number before.
  auto head = [&] { return first == '-' ? std::string("-0") : std::string(1, first); };
  const char* refused = nullptr;
  if (!digit(i)) {
    refused = "";
  } else {
    if (text_[i] == '0') {
      ++i;
    } else {
      while (digit(i)) ++i;
    }
    // A refused number: a short start that leaves the lexer where the
    // number's byte `i` is refused.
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
  }
  if (refused != nullptr) {
    at_end = i == n;
    end = i < n ? i + 1 : n;
    looked_ += end - begin;
    if (end - begin > kJsonLongToken) {
      stand_in = (first == '-' && *refused == '\0' ? "-" : head() + refused) + std::string(text_.substr(i, end - i));
    }
    return false;
  }
  end = i;
  // A short number the lexer ends as it ends this one.
  // (a fraction and an exponent: whatever ended this one ends it, and the
  // lexer reads it as a double, as it reads a long number)
  if (end - begin > kJsonLongToken) short_number = (first == '-' ? "-1" : head()) + ".0e0";
  return true;
}

size_t JsonTextFeed::between(const size_t from, bool& ended, bool& refused) {
  const size_t n = text_.size();
  size_t j = from;
  ended = refused = true;
  // The start of the text may be a byte order mark, read as such.
  if (j == 0 && n > 0 && text_[0] == '\xEF') {
    if (text_.substr(0, 3) != "\xEF\xBB\xBF") return 0;  // (refused early: the exact byte is no matter)
    j = 3;
  }
  for (;; ++j) {
    if (j == n || text_[j] == '\0') {
      // The end of the input: where the parse ends well, or refused.
      looked_ += j - from;
      refused = !(expect_ == Expect::after_value && open_.empty());
      return j;
    }
    const char c = text_[j];
    if (is_blank(c)) continue;
    if (c == '"' || c == '-' || is_digit(c)) {
      looked_ += j - from;
      ended = refused = false;
      return j;
    }
    const bool value = expect_ == Expect::value || expect_ == Expect::value_or_end;
    const bool in_array = !open_.empty() && open_.back();
    const bool in_object = !open_.empty() && !open_.back();
    bool taken = false;
    bool a_value = false;  // an array, object or literal the parse counts
    switch (c) {
      case '[':
      case '{':
        if (value) {
          open_.push_back(c == '[');
          expect_ = c == '[' ? Expect::value_or_end : Expect::key_or_end;
          taken = a_value = true;
        }
        break;
      case ']':
      case '}':
        if ((c == ']' && (expect_ == Expect::value_or_end || (expect_ == Expect::after_value && in_array))) ||
            (c == '}' && (expect_ == Expect::key_or_end || (expect_ == Expect::after_value && in_object)))) {
          open_.pop_back();
          expect_ = Expect::after_value;
          taken = true;
        }
        break;
      case ',':
        if (expect_ == Expect::after_value && !open_.empty()) {
          expect_ = in_array ? Expect::value : Expect::key;
          taken = true;
        }
        break;
      case ':':
        if (expect_ == Expect::colon) {
          expect_ = Expect::value;
          taken = true;
        }
        break;
      case 't':
      case 'f':
      case 'n': {
        const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        size_t k = 1;
        while (k < word.size() && j + k < n && text_[j + k] == word[k]) ++k;
        if (k < word.size()) {
          // Refused at the first byte that differs (at the end: n).
          looked_ += j + k - from;
          return j + k;
        }
        j += k - 1;
        if (value) {
          expect_ = Expect::after_value;
          taken = a_value = true;
        }
        break;
      }
      default:
        break;
    }
    if (a_value && passes_bounds(c == '[' || c == '{')) {
      // The parse ends at this value's event.
      looked_ += j + 1 - from;
      refused = false;
      return j;
    }
    if (!taken) {
      looked_ += j + 1 - from;
      return j;
    }
  }
}

bool JsonTextFeed::passes_bounds(const bool opens) {
  return ++values_ > bounds_.values || (opens && open_.size() > bounds_.depth);
}

void JsonTextFeed::substitute(const size_t at, std::string bytes, const size_t resume, const bool at_end) {
  stand_in_from_ = at;
  stand_in_.at = at - skipped_;
  stand_in_.original = text_.substr(at, resume - at);
  stand_in_.skipped = resume - at - bytes.size();
  // The lexer counts the end of the text as one more byte read.
  stand_in_.error_byte = stand_in_.at + bytes.size() + (at_end ? 1 : 0);
  // The line breaks left out: those before the byte refused (which the
  // stand-in ends in, as the text does).
  const std::string_view left_out = text_.substr(at, resume - at - (at_end ? 0 : 1));
  looked_ += left_out.size();
  for (size_t i = left_out.find('\n'); i != std::string_view::npos; i = left_out.find('\n', i + 1)) {
    ++stand_in_.lines_skipped;
    stand_in_.last_line_break = at + i;
  }
  stand_in_bytes_ = std::move(bytes);
  stand_in_.bytes = stand_in_bytes_;
  stand_in_made_ = true;
}

bool JsonTextFeed::take_string(std::string& key, const bool read) {
  if (long_string_.empty()) return false;
  // A string well formed (looked at already): its escapes read as the
  // lexer reads them, the rest as it is.
  const std::string_view raw = long_string_.substr(1, long_string_.size() - 2);
  long_string_ = {};
  if (!read) return true;
  key.clear();
  key.reserve(raw.size());
  auto code = [&](size_t at) { return static_cast<unsigned>(std::stoul(std::string(raw.substr(at, 4)), nullptr, 16)); };
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      key += raw[i];
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'b': key += '\b'; break;
      case 'f': key += '\f'; break;
      case 'n': key += '\n'; break;
      case 'r': key += '\r'; break;
      case 't': key += '\t'; break;
      case 'u': {
        unsigned point = code(i + 1);
        i += 4;
        if (point >= 0xD800 && point <= 0xDBFF) {
          point = 0x10000 + ((point - 0xD800) << 10) + (code(i + 3) - 0xDC00);
          i += 6;
        }
        if (point < 0x80) {
          key += static_cast<char>(point);
        } else if (point < 0x800) {
          key += static_cast<char>(0xC0 | (point >> 6));
          key += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
          key += static_cast<char>(0xE0 | (point >> 12));
          key += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
          key += static_cast<char>(0x80 | (point & 0x3F));
        } else {
          key += static_cast<char>(0xF0 | (point >> 18));
          key += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
          key += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
          key += static_cast<char>(0x80 | (point & 0x3F));
        }
        break;
      }
      default: key += e;  // '"', '\\', '/'
    }
  }
  return true;
}

bool JsonTextFeed::take_number(double& value, const bool read) {
  if (long_number_.empty()) return false;
  // As the lexer reads a number too long for an integer. strtod stops where
  // the number ends, at a byte of the text that ends it, if any.
  if (read) {
    const char* const number = long_number_.data();
    value = number + long_number_.size() < text_.data() + text_.size()
                ? std::strtod(number, nullptr)
                : std::strtod(std::string(long_number_).c_str(), nullptr);
  }
  long_number_ = {};
  return true;
}

void JsonTextFeed::place(size_t& byte, size_t& lines, size_t& column, const bool at_stand_in) const {
  // The line read starts after a line break read, if any, at `line_start`
  // (as fed); the bytes left out on it lengthen it.
  const bool line_break = column < byte;
  const size_t line_start = byte - std::min(column, byte);
  size_t text_byte = byte, on_line = 0;
  for (const auto& [fed_at, left_out] : shifts_) {
    if (fed_at >= byte) break;
    text_byte += left_out;
    if (fed_at >= line_start) on_line += left_out;
  }
  if (at_stand_in) {
    text_byte += stand_in_.skipped;
    lines += stand_in_.lines_skipped;
    // A line break the lexer read at the stand-in's end or after it is one
    // of the text; else the last one the stand-in leaves out, if any.
    if (!(line_break && line_start - 1 >= stand_in_.at)) {
      if (stand_in_.last_line_break != SIZE_MAX) {
        byte = text_byte;
        column = text_byte - stand_in_.last_line_break - 1;
        return;
      }
      on_line += stand_in_.skipped;
    }
  }
  byte = text_byte;
  column += on_line;
}

}  // namespace utils
}  // namespace tarvik
