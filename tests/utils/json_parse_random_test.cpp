// Random texts, read from memory (through the feed that keeps long tokens
// from the lexer, json_text_feed.hpp) and from a stream (the library reading
// every byte): both reads give the same value, or the same error. The texts
// mix long and short strings, numbers, keys and runs of blanks, tokens of
// 4095 to 4097 bytes most of all, and are then cut or have a byte changed.
// The seed and the count are fixed; OXEL_JSON_RANDOM_SEED and
// OXEL_JSON_RANDOM_TEXTS change them for a longer search by hand, and
// OXEL_JSON_RANDOM_DUMP names a folder where texts that differ are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib_utils/tarvik/utils/json_parse.hpp"
#include "utils/json_outcome.hpp"
#include "lib_utils/tarvik/utils/json_text_feed.hpp"

namespace {

using tarvik::utils::JsonDuplicateKey;
using tarvik::utils::kJsonLongToken;
using tarvik::utils::parse_json;

using json_test::Outcome;
using json_test::outcome_of;

Outcome from_stream(const std::string& text) {
  return outcome_of([&] {
    std::istringstream in(text);
    return parse_json(in);
  });
}

// A NUL byte where the document has ended well is refused by parse_json,
// not the library; a stream names only its byte, a text its line and
// column too.
constexpr const char* kNulAtEnd = "syntax error while parsing value - unexpected NUL byte; expected end of input";

void place_nul(const std::string& text, Outcome& outcome) {
  const std::string head = "[json.exception.parse_error.101] parse error at byte ";
  if (outcome.what.rfind(head, 0) != 0 || outcome.what.find(kNulAtEnd) == std::string::npos || outcome.byte == 0) {
    return;
  }
  const size_t at = outcome.byte - 1;
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
  const size_t line_start = text.rfind('\n', at);
  const size_t column = line_start == std::string::npos ? at + 1 : at - line_start;
  outcome.what = "[json.exception.parse_error.101] parse error at line " + std::to_string(lines + 1) +
                 ", column " + std::to_string(column) + ": " + kNulAtEnd;
}

// Texts read well of which a shape passes over something.
size_t passed_over = 0;
// Reads within tight bounds that ended at one of them.
size_t ended_at_a_bound = 0;

// Shapes that pass over some members, and what they read of a value.
const std::vector<tarvik::utils::JsonShape>& shapes() {
  using tarvik::utils::JsonShape;
  static const std::vector<JsonShape> all = [] {
    JsonShape inner = JsonShape::object();
    inner.add_member("a", JsonShape()).add_member("k", JsonShape());
    JsonShape outer = JsonShape::object();
    outer.add_member("a", JsonShape()).add_member("k", inner);
    JsonShape element = JsonShape::object();
    element.add_member("a", JsonShape()).add_member("k", JsonShape::array(JsonShape()));
    return std::vector<JsonShape>{outer, JsonShape::array(element)};
  }();
  return all;
}

nlohmann::json read_by(const nlohmann::json& value, const tarvik::utils::JsonShape& shape) {
  using Kind = tarvik::utils::JsonShape::Kind;
  if (shape.kind() == Kind::object && value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) {
      if (const auto* member_shape = shape.member(key)) out[key] = read_by(member, *member_shape);
    }
    return out;
  }
  if (shape.kind() == Kind::array && value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : value) out.push_back(read_by(element, shape.elements()));
    return out;
  }
  return value;
}

// What differs between the reads of `text`, empty when nothing does.
std::string difference(const std::string& text) {
  Outcome expected = from_stream(text);
  place_nul(text, expected);
  const Outcome got = outcome_of([&] { return parse_json(text); });
  if (!(got == expected)) return "parse_json(text): '" + got.what.substr(0, 400) + "' byte " +
                                 std::to_string(got.byte) + ", stream: '" + expected.what.substr(0, 400) +
                                 "' byte " + std::to_string(expected.byte) +
                                 (got.value == expected.value ? "" : ", values differ");
  const Outcome kept = outcome_of([&] {
    return tarvik::utils::parse_json_kept(text, tarvik::utils::JsonShape(), SIZE_MAX, "JSON");
  });
  if (!(kept == expected)) return "parse_json_kept: '" + kept.what.substr(0, 400) + "'";
  // Read with faults contained: none is met before the end or the syntax
  // error, so the same.
  if (expected.id >= 0) {
    std::vector<tarvik::utils::JsonFault> faults;
    const Outcome isolated = outcome_of([&] { return tarvik::utils::parse_json_isolating(text, 1, faults); });
    if (!(isolated == expected) || !faults.empty()) return "parse_json_isolating: '" + isolated.what.substr(0, 400) + "'";
  }
  // Read by a shape: what it reads of the value, or the same syntax error
  // (a repeated key it passes over is no error then).
  for (const auto& shape : shapes()) {
    const bool syntax = expected.id >= 100 && expected.id < 200;
    if (!expected.what.empty() && !syntax) continue;
    const Outcome read = outcome_of([&] { return tarvik::utils::parse_json_kept(text, shape, SIZE_MAX, "JSON"); });
    const std::string wanted =
        expected.what.empty() ? read_by(nlohmann::json::parse(expected.value), shape).dump() : std::string();
    if (expected.what.empty() && wanted != expected.value) ++passed_over;
    if (read.what != expected.what || read.byte != expected.byte || read.value != wanted) {
      return "parse_json_kept with a shape: '" + read.what.substr(0, 400) + "'" +
             (read.value == wanted ? "" : ", values differ");
    }
  }
  // Read within tight bounds, where the parse may end before the text does
  // (the feed then reads no further): the same outcome as a stream gives.
  static const std::pair<int, size_t> kTight[] = {{2, 3}, {4, 40}, {64, 400}, {3, SIZE_MAX}};
  for (const auto& [depth, values] : kTight) {
    Outcome streamed = outcome_of([&, depth = depth, values = values] {
      std::istringstream in(text);
      return tarvik::utils::parse_json_kept(in, tarvik::utils::JsonShape(), values, "JSON", depth);
    });
    place_nul(text, streamed);
    const Outcome bounded = outcome_of([&, depth = depth, values = values] {
      return tarvik::utils::parse_json_kept(text, tarvik::utils::JsonShape(), values, "JSON", depth);
    });
    if (streamed.id == -2 || streamed.id == -3) ++ended_at_a_bound;
    if (!(bounded == streamed)) {
      return "parse_json_kept within depth " + std::to_string(depth) + " and " + std::to_string(values) +
             " values: '" + bounded.what.substr(0, 400) + "', stream: '" + streamed.what.substr(0, 400) + "'";
    }
  }
  // A text read well holds no repeated key nor deep nesting: the library's
  // own parse reads the same value.
  if (expected.what.empty()) {
    const std::string plain = nlohmann::json::parse(text).dump();
    if (plain != expected.value) return "the library's parse reads another value";
  }
  return {};
}

class Texts {
 public:
  explicit Texts(uint64_t seed) : random_(seed) {}

  // A text, and the places in it worth changing (ends of long tokens, and
  // the bytes around kJsonLongToken into one).
  std::string next(std::vector<size_t>& marks) {
    marks_ = &marks;
    budget_ = 40000;
    std::string text;
    if (chance(3)) {
      // One long token or run in a few places, and a little after it.
      static const char* const kBefore[] = {"", "[", "{\"a\":", "{", "[1,", "{\"k\":[", "[\"a\" ", "[\n\n 1,\n ",
                                            "{\"z\":nul", "[2", "\xEF\xBB\xBF", "{\"a\":1, "};
      text += kBefore[below(12)];
      long_ = true;
      switch (below(4)) {
        case 0: string(text); break;
        case 1: number(text); break;
        case 2: {
          const size_t start = text.size();
          const size_t n = kJsonLongToken - 4 + below(8);
          for (size_t i = 0; i < n; ++i) text += chance(50) ? '\n' : ' ';
          mark_token(text, start);
          break;
        }
        default: value(text, 6);
      }
      long_ = false;
      static const char* const kAfter[] = {"", "]", "}", ",", ":", " x", ",\"k\"", ":1}", "]]", " ,\n\"k\"", "\0"};
      for (size_t k = below(3); k > 0; --k) {
        if (chance(3)) text += some_byte();
        else if (chance(2)) {
          const size_t pick = below(11);
          text.append(kAfter[pick], pick == 10 ? 1 : std::strlen(kAfter[pick]));  // the last: a NUL byte
        }
        else if (chance(2)) text += blanks();
        else value(text, 6);
      }
      return text;
    }
    if (chance(20)) text += blanks();
    if (chance(50)) text += "\xEF\xBB\xBF";
    if (chance(50)) text += blanks();
    value(text, 0);
    if (chance(20)) text += blanks();
    if (chance(50)) value(text, 3);  // more after the document
    return text;
  }

  // The text cut, or with a byte put in, taken out or changed.
  std::string changed(std::string text, const std::vector<size_t>& marks) {
    const int changes = chance(3) ? 0 : 1 + (chance(4) ? 1 : 0);
    for (int i = 0; i < changes && !text.empty(); ++i) {
      size_t at = !marks.empty() && chance(2) ? marks[below(marks.size())] + below(5) - 2 : below(text.size() + 1);
      if (at > text.size()) at = text.size();
      switch (below(4)) {
        case 0: text.resize(at); break;
        case 1: text.insert(text.begin() + at, some_byte()); break;
        case 2:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = some_byte();
      }
    }
    return text;
  }

  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }
  bool chance(size_t one_in) { return below(one_in) == 0; }

 private:
  // A length: short, round the bound, or beyond it.
  size_t length() {
    if (long_) return chance(2) ? kJsonLongToken - 3 + below(6) : kJsonLongToken + below(300);
    switch (below(9)) {
      case 0: case 1: case 2: return below(12);
      case 3: return 195 + below(12);
      case 4: case 5: return kJsonLongToken - 3 + below(6);
      case 6: return kJsonLongToken - 12 + below(24);
      case 7: return kJsonLongToken + below(4000);
      default: return below(kJsonLongToken);
    }
  }

  char some_byte() {
    static const char kBytes[] = "\"\\{}[]:,0123456789.eE+-tfn \n\t\rxu\x01\x7f\xc3\xa9\xff";
    return chance(8) ? static_cast<char>(below(256)) : kBytes[below(sizeof kBytes - 1)];
  }

  void mark(size_t at) { marks_->push_back(at); }
  // A token that began at `start` and ends where `text` ends.
  void mark_token(const std::string& text, size_t start) {
    if (text.size() - start < 64) return;
    mark(text.size());
    for (size_t at : {kJsonLongToken - 1, kJsonLongToken, kJsonLongToken + 1}) {
      if (start + at <= text.size()) mark(start + at);
    }
  }

  std::string blanks() {
    static const char kBlank[] = " \t\n\r";
    std::string out;
    const size_t n = chance(3) ? length() : below(4);
    const bool lines = chance(2);
    for (size_t i = 0; i < n; ++i) out += lines ? kBlank[below(4)] : ' ';
    return out;
  }

  void escape(std::string& out) {
    static const char* const kSimple[] = {"\\n", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\r", "\\t"};
    static const char kHex[] = "0123456789abcdefABCDEF";
    auto hex4 = [&](unsigned v) {
      char buf[8];
      std::snprintf(buf, sizeof buf, chance(2) ? "\\u%04x" : "\\u%04X", v);
      out += buf;
    };
    switch (below(10)) {
      case 0: case 1: case 2: out += kSimple[below(8)]; break;
      case 3: hex4(static_cast<unsigned>(below(0xd800))); break;
      case 4: hex4(0xd800 + below(0x400)); hex4(0xdc00 + below(0x400)); break;  // a pair
      case 5: hex4(0xe000 + below(0x2000)); break;
      case 6:
        if (chance(4)) {  // a bad one
          static const char* const kBad[] = {"\\q", "\\u12G4", "\\u12", "\\", "\\x", "\\U0041"};
          out += kBad[below(6)];
        } else {
          out += "\\u00";
          out += kHex[below(22)];
          out += kHex[below(22)];
        }
        break;
      case 7:
        if (chance(3)) hex4(0xdc00 + below(0x400));               // a lone low one
        else if (chance(2)) { hex4(0xd800 + below(0x400)); out += "x"; }  // a lone high one
        else { hex4(0xd800 + below(0x400)); hex4(below(0xd800)); }
        break;
      default: out += "\\u00e9"; break;
    }
  }

  void utf8(std::string& out) {
    static const char* const kGood[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xdf\xbf", "\xef\xbf\xbf",
                                        "\xf4\x8f\xbf\xbf"};
    static const char* const kBad[] = {"\xff", "\xc3(", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                       "\xf0\x9f\x98", "\xe2\x82", "\xc3\x01", "\x80", "\xc0\xaf", "\xf8\x88\x80\x80"};
    if (chance(12)) out += kBad[below(11)];
    else out += kGood[below(6)];
  }

  void string(std::string& text) {
    const size_t start = text.size();
    if (chance(6)) {
      // Escapes and UTF-8 only, across the bound.
      const size_t n = length();
      text += '"';
      while (text.size() - start < n) {
        if (chance(2)) escape(text);
        else if (chance(3)) utf8(text);
        else text += 'a';
      }
      if (!chance(40)) text += '"';
      mark_token(text, start);
      return;
    }
    const size_t n = length();
    const int specials = chance(3) ? 0 : static_cast<int>(below(6));
    const char fill = "axZ 0~"[below(6)];
    std::string body(n, fill);
    // Specials at random places, at the bound most of all.
    std::vector<std::pair<size_t, std::string>> put;
    for (int i = 0; i < specials; ++i) {
      std::string s;
      switch (below(8)) {
        case 0: case 1: case 2: escape(s); break;
        case 3: case 4: utf8(s); break;
        case 5: s += chance(3) ? static_cast<char>(below(0x20)) : '\x7f'; break;  // a control byte, or DEL
        default:
          for (size_t k = below(40); k > 0; --k) {
            if (chance(2)) escape(s);
            else utf8(s);
          }
      }
      size_t at = chance(2) ? below(n + 1) : std::min(n, kJsonLongToken - 4 + below(8));
      put.emplace_back(at, s);
    }
    std::sort(put.begin(), put.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, s] : put) body.insert(at, s);
    if (chance(3) && body.size() > kJsonLongToken - 2) body.resize(kJsonLongToken - 2 + below(4));  // quotes counted
    text += '"';
    text += body;
    if (!chance(40)) text += '"';
    mark_token(text, start);
  }

  void digits(std::string& text, size_t n, bool lead) {
    const int kind = static_cast<int>(below(4));  // random, zeros, nines, a digit and zeros
    for (size_t i = 0; i < n; ++i) {
      char d = static_cast<char>('0' + below(10));
      if (kind == 1 || (kind == 3 && i > 0)) d = '0';
      if (kind == 2) d = '9';
      if (lead && i == 0 && d == '0') d = static_cast<char>('1' + below(9));
      text += d;
    }
  }

  void number(std::string& text) {
    const size_t start = text.size();
    switch (below(24)) {
      case 0: {
        static const char* const kOdd[] = {"-0", "-0.0", "0e0", "1e400", "-1e400", "1e-400", "18446744073709551615",
                                           "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
                                           "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324", "2e-324",
                                           "01", "-", "1.", ".5", "+1", "1e", "1e+", "-a", "1.e5", "0x10", "1E+2",
                                           "123456789012345678901234567890", "00", "-01", "1.5e", "Infinity", "NaN"};
        text += kOdd[below(sizeof kOdd / sizeof *kOdd)];
        break;
      }
      default: {
        if (chance(3)) text += '-';
        const size_t whole = chance(2) ? 1 + below(4) : length();
        if (chance(6)) text += '0', digits(text, whole / 2, false);
        else if (chance(4)) text += '0';
        else digits(text, std::max<size_t>(whole, 1), true);
        if (chance(2)) {
          text += '.';
          digits(text, chance(2) ? below(4) + (chance(10) ? 0 : 1) : length(), false);
        }
        if (chance(3)) {
          text += chance(2) ? 'e' : 'E';
          if (chance(2)) text += chance(2) ? '-' : '+';
          const size_t n = chance(4) ? length() : 1 + below(4);
          if (chance(3)) text += std::string(n / 2, '0');
          digits(text, chance(20) ? 0 : std::max<size_t>(1, n - n / 2), false);
        }
        // Numbers round the bound.
        if (chance(3) && text.size() - start > kJsonLongToken - 3) text.resize(start + kJsonLongToken - 2 + below(5));
      }
    }
    mark_token(text, start);
  }

  void literal(std::string& text) {
    static const char* const kWords[] = {"true", "false", "null", "true", "false", "null",
                                         "tru",  "nul",   "fals", "truex", "TRUE", "nulll", "t", "n\x01", "fal se"};
    text += kWords[below(chance(16) ? 15 : 6)];
  }

  void value(std::string& text, int depth) {
    if (text.size() > budget_) {
      text += "1";
      return;
    }
    if (depth == 0 && chance(15)) {
      // Nested about as deep as allowed.
      const size_t levels = 60 + below(8);
      std::string closing;
      for (size_t i = 0; i < levels; ++i) {
        const bool array = chance(2);
        text += array ? "[" : "{\"k\":";
        closing.insert(closing.begin(), array ? ']' : '}');
      }
      value(text, 7);
      text += closing;
      return;
    }
    if (depth < 7 && chance(25)) {
      // A long run of literals and brackets.
      text += '[';
      const size_t start = text.size();
      const size_t n = length();
      while (text.size() - start < n) {
        static const char* const kParts[] = {"null", "true", "false", "[]", "{}", "[null]", " ", "\n"};
        text += kParts[below(8)];
        text += ',';
      }
      text += "null";
      mark_token(text, start);
      if (!chance(30)) text += ']';
      return;
    }
    switch (below(depth > 6 ? 3 : 6)) {
      case 0: string(text); break;
      case 1: number(text); break;
      case 2: literal(text); break;
      case 3: {
        text += '[';
        for (size_t n = below(6), i = 0; i < n; ++i) {
          if (i > 0) text += chance(40) ? "" : ",";
          if (chance(3)) text += blanks();
          value(text, depth + 1);
          if (chance(3)) text += blanks();
        }
        if (chance(30)) text += ',';
        if (!chance(30)) text += ']';
        break;
      }
      default: {
        text += '{';
        std::vector<std::string> keys;
        for (size_t n = below(6), i = 0; i < n; ++i) {
          if (i > 0) text += chance(40) ? "" : ",";
          if (chance(3)) text += blanks();
          if (!keys.empty() && chance(8)) {
            text += keys[below(keys.size())];  // a key again
          } else {
            const size_t at = text.size();
            if (chance(40)) number(text);
            else if (chance(3)) text += "\"" + std::string(1, "akz"[below(3)]) + "\"";  // a key a shape reads, or not
            else string(text);
            keys.push_back(text.substr(at));
          }
          if (chance(3)) text += blanks();
          text += chance(40) ? "" : ":";
          if (chance(3)) text += blanks();
          value(text, depth + 1);
        }
        if (chance(30)) text += ',';
        if (!chance(30)) text += '}';
      }
    }
  }

  std::mt19937_64 random_;
  std::vector<size_t>* marks_ = nullptr;
  size_t budget_ = 0;
  bool long_ = false;  // every length round the bound or beyond
};

// The text cut smaller while its reads still differ.
std::string shrunk(std::string text) {
  int tries = 0;
  for (size_t chunk = text.size() / 2; chunk >= 1 && tries < 20000; chunk = chunk > 1 ? chunk / 2 : 0) {
    for (size_t at = 0; at + chunk <= text.size() && tries < 20000;) {
      std::string smaller = text.substr(0, at) + text.substr(at + chunk);
      ++tries;
      if (!difference(smaller).empty()) text = std::move(smaller);
      else at += chunk;
    }
  }
  return text;
}

// The text with runs written short: "x{4096}".
std::string described(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && text[j] == text[i]) ++j;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char shown[16];
    if (c < 0x20 || c >= 0x7f || c == '\\') std::snprintf(shown, sizeof shown, "\\x%02x", c);
    else shown[0] = static_cast<char>(c), shown[1] = 0;
    if (j - i > 8) out += std::string(shown) + "{" + std::to_string(j - i) + "}";
    else for (size_t k = i; k < j; ++k) out += shown;
    i = j;
  }
  return out;
}

uint64_t setting(const char* name, uint64_t otherwise) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == 0 ? otherwise : std::strtoull(value, nullptr, 10);
}

TEST(ParseJson, RandomTextsReadFromMemoryAsFromAStream) {
  const uint64_t seed = setting("OXEL_JSON_RANDOM_SEED", 20261215);
  const uint64_t count = setting("OXEL_JSON_RANDOM_TEXTS", 2000);
  const char* dump = std::getenv("OXEL_JSON_RANDOM_DUMP");
  Texts texts(seed);
  size_t refused = 0, differing = 0, stood_in = 0, fed_short = 0;
  for (uint64_t i = 0; i < count && differing < 5; ++i) {
    std::vector<size_t> marks;
    const std::string text = texts.changed(texts.next(marks), marks);
    const std::string differs = difference(text);
    if (!from_stream(text).what.empty()) ++refused;
    {
      // How the text reached the lexer: a long token fed short, a stand-in.
      tarvik::utils::JsonTextFeed feed(text);
      for (auto it = feed.begin(); it != feed.end(); ++it) {
      }
      if (feed.stand_in() != nullptr) ++stood_in;
      else if (feed.shortened()) ++fed_short;
    }
    if (differs.empty()) continue;
    ++differing;
    const std::string small = shrunk(text);
    if (dump != nullptr) {
      std::ofstream(std::string(dump) + "/seed" + std::to_string(seed) + "_" + std::to_string(i) + ".json",
                    std::ios::binary)
          << small;
    }
    ADD_FAILURE() << "text " << i << " (" << text.size() << " bytes), shrunk to " << small.size()
                  << " bytes: " << described(small) << "\n  " << difference(small);
  }
  // Both kinds are met.
  EXPECT_GT(refused, count / 10);
  EXPECT_LT(refused, count - count / 10);
  // ... and both ways of keeping a long token from the lexer.
  EXPECT_GT(stood_in, count / 20);
  EXPECT_GT(fed_short, count / 20);
  EXPECT_GT(passed_over, count / 500);
  EXPECT_GT(ended_at_a_bound, count / 10);
  std::printf("%llu texts, %zu refused, %zu given a stand-in, %zu other given a long token short, %zu read in part, %zu reads ended at a bound, %zu differing\n",
              static_cast<unsigned long long>(count), refused, stood_in, fed_short, passed_over, ended_at_a_bound,
              differing);
}

}  // namespace
