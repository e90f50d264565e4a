// The text of a JSON document as the JSON library's lexer is given it. The
// lexer holds a string or number whole, twice over, and it keeps every byte
// it read since the last string or number began; an error text it builds
// quotes them all, each control byte written as "<U+000A>", then copies
// that text several times: 15 MiB read so would cost many times their size,
// on their way to an error text that shows 200 bytes of them. So the feed
// reads the text ahead of the lexer, as its parser reads it, a string or
// number and what follows it up to the next one at a time. A long string or
// number the parser takes reaches the lexer short (its value is read from
// the text for the parser's event, see take_string and take_number); where
// the parse ends in a long stretch, the lexer is given a short stand-in it
// refuses in the same way (a short token of the same kind, the blanks
// between tokens one each, the other bytes as they are), and its error is
// then told of the text the stand-in stands for (see JsonStandIn and
// place). It reads no further than the parse goes: where the nesting or the
// count of values passes the parse's bound, the parse ends, and so does the
// look ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {
namespace utils {

// Tokens up to this size reach the lexer as they are.
constexpr size_t kJsonLongToken = 4096;

// Where the parse the feed serves ends, before any syntax error: one more
// level of nesting than `depth`, or one more value than `values` (arrays
// and objects count one each, keys none).
struct JsonParseBounds {
  size_t depth = SIZE_MAX;
  size_t values = SIZE_MAX;
};

// A stretch of the text given to the lexer as a stand-in.
struct JsonStandIn {
  std::string_view bytes;  // the stand-in, as fed
  size_t at = 0;          // where it starts, as fed
  size_t error_byte = 0;  // the lexer's position when it refuses the stand-in
  size_t skipped = 0;     // bytes of the text the stand-in leaves out
  size_t lines_skipped = 0;             // line breaks among them
  size_t last_line_break = SIZE_MAX;    // the last of them, in the text
  std::string_view original;  // the text it stands for, up to the byte refused (included)

  // Whether `token` is the stand-in as the lexer quotes it in an error
  // text (a byte below 0x20 as "<U+XXXX>").
  bool quoted_as(std::string_view token) const;
  // The original text as the lexer would quote it (a byte below 0x20 as
  // "<U+XXXX>"): its first bytes, at least `bytes` of them when it has
  // that many; and the size of the whole.
  std::string quoted_prefix(size_t bytes) const;
  size_t quoted_size() const;
};

class JsonTextFeed {
 public:
  explicit JsonTextFeed(std::string_view text, JsonParseBounds bounds = {}) : text_(text), bounds_(bounds) {}
  JsonTextFeed(const JsonTextFeed&) = delete;
  JsonTextFeed& operator=(const JsonTextFeed&) = delete;

  // An input iterator over the bytes the lexer is fed (one pass: the feed
  // moves on with it); end() gives one that has reached the end. The bytes
  // come in runs: a token and what follows it up to the next (looked at
  // ahead), a long token fed short, or a stand-in; the iterator finds the
  // next run at the end of one, so a byte inside a run costs it one
  // comparison.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Iterator() = default;
    char operator*() const { return *next_; }
    Iterator& operator++() {
      if (++next_ == run_end_) feed_->next_run(next_, run_end_);
      return *this;
    }
    bool operator==(const Iterator& other) const { return next_ == other.next_; }
    bool operator!=(const Iterator& other) const { return next_ != other.next_; }

   private:
    friend class JsonTextFeed;
    JsonTextFeed* feed_ = nullptr;
    const char* next_ = nullptr;     // the next byte fed; null at the end
    const char* run_end_ = nullptr;  // the end of its run
  };

  // The start of the feed (to be taken once).
  Iterator begin() {
    Iterator it;
    it.feed_ = this;
    it.next_ = text_.data();
    next_run(it.next_, it.run_end_);
    return it;
  }
  Iterator end() { return Iterator(); }

  // The stand-in given, if any (at most one: the parse ends at it).
  const JsonStandIn* stand_in() const { return stand_in_made_ ? &stand_in_ : nullptr; }

  // A long string or number the parser takes reaches the lexer short: the
  // value it stands for (when `read`), as the lexer reads it, for the
  // parser's event that follows (each is taken once; false when the event
  // is for a token that reached the lexer as it is).
  bool take_string(std::string& value, bool read);
  bool take_number(double& value, bool read);

  // Where a place the lexer gives (`byte`, the line breaks before it and
  // the bytes since the last, of the bytes fed) is in the text; `at_stand_in`:
  // a place at the stand-in's end.
  void place(size_t& byte, size_t& lines, size_t& column, bool at_stand_in) const;
  // Whether the lexer was given other bytes than the text's.
  bool shortened() const { return stand_in_made_ || !shifts_.empty(); }
  // Bytes of the text the lexer was not given.
  size_t left_out() const { return skipped_ + (stand_in_made_ ? stand_in_.skipped : 0); }

  // Bytes of the text the feed read to find its tokens and refusals, a
  // byte counted once for each time it is looked at.
  size_t looked_at() const { return looked_; }

 private:
  // What the parser expects next.
  enum class Expect : unsigned char { value, value_or_end, key_or_end, key, colon, after_value };

  // The run that starts at `next`, a byte of the text or the end of the
  // stand-in.
  void next_run(const char*& next, const char*& run_end);
  // Reads the text from `at`, a string or number or the start of the text,
  // up to the next string or number, as the parser does; the parse ends in
  // it or not.
  void look_ahead(size_t at);
  // Where the token at `at` ends (the byte after it) when well formed;
  // else the end of the part the lexer reads of it (the refused byte
  // included), with the short token refused the same way in `stand_in`.
  bool look_at_string(size_t at, size_t& end, std::string& stand_in, bool& at_end);
  bool look_at_number(size_t at, size_t& end, std::string& stand_in, bool& at_end, std::string& short_number);
  // Reads from `from` the bytes between tokens up to the next string or
  // number (returned); or the byte the parse ends at (`ended`): refused by
  // the lexer or the parser (`refused`; the text's size: at its end), or at
  // the end of a text read well, or where a bound ends it.
  size_t between(size_t from, bool& ended, bool& refused);
  // One more value, an array or object opened at the depth the parse is at
  // now: whether the parse ends at it.
  bool passes_bounds(bool opens);
  // The stand-in `bytes` for the text from `at` up to `resume` (the byte
  // the lexer refuses included; `at_end`: refused at the end of the text).
  void substitute(size_t at, std::string bytes, size_t resume, bool at_end);

  std::string_view text_;
  const JsonParseBounds bounds_;
  size_t values_ = 0;      // values read so far, as the parse counts them
  size_t looked_ = 0;
  size_t ahead_ = 0;       // where the next look ahead starts
  bool settled_ = false;   // the parse ends in what was looked at: the rest goes as it is
  bool in_stand_in_ = false;  // a run of other bytes than the text's is fed
  size_t resume_ = 0;      // where the text goes on after it
  bool stand_in_made_ = false;
  bool stand_in_fed_ = false;
  size_t stand_in_from_ = 0;  // where the stand-in starts in the text
  std::string stand_in_bytes_;
  JsonStandIn stand_in_;
  // A long token the parser takes, fed short: where it starts in the text
  // (SIZE_MAX: none), where it ends, and the short token.
  size_t short_from_ = SIZE_MAX;
  size_t short_to_ = 0;
  std::string short_bytes_;
  std::vector<std::pair<size_t, size_t>> shifts_;  // each fed short: where, as fed, and bytes left out
  size_t skipped_ = 0;                             // their bytes left out in all
  std::string_view short_token_;  // the long token fed short, till the lexer has read it
  std::string_view long_string_;  // a long string fed short, till its event takes it
  std::string_view long_number_;  // a long number so
  Expect expect_ = Expect::value;
  std::vector<bool> open_;  // the arrays (true) and objects open
};

}  // namespace utils
}  // namespace tarvik
