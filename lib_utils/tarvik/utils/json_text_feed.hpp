// The text of a JSON document as the JSON library's lexer is given it. The
// lexer holds a token whole, twice over, and an error text it builds quotes
// the token whole, copied several times: a refused token of 15 MiB would cost
// ten times its size on its way to an error text that shows 200 bytes of it.
// So a long token the lexer would refuse is handed to it as a short stand-in
// it refuses in the same way, and the rest of the text after it unchanged;
// the error at the stand-in is then told of the token it stands for (see
// JsonStandIn).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace tarvik {
namespace utils {

// Tokens up to this size reach the lexer as they are.
constexpr size_t kJsonLongToken = 4096;

// A token given to the lexer as a stand-in.
struct JsonStandIn {
  std::string token;      // the stand-in, as the lexer quotes it in an error text
  size_t error_byte = 0;  // the lexer's position when it refuses the stand-in
  size_t skipped = 0;     // bytes of the text the stand-in leaves out
  std::string_view original;  // the token it stands for, up to the byte refused (included)
  // A long well-formed value refused with what follows it (see
  // JsonTextFeed::literal_refused): an error the lexer reports from this
  // position on is that far on in the text; its column too, unless a line
  // break of the text at `line_break` is read by then.
  size_t shift_from = SIZE_MAX;
  size_t line_break = SIZE_MAX;

  // The original token as the lexer would quote it (a byte below 0x20 as
  // "<U+XXXX>"): its first bytes, at least `bytes` of them when it has
  // that many; and the size of the whole.
  std::string quoted_prefix(size_t bytes) const;
  size_t quoted_size() const;
};

class JsonTextFeed {
 public:
  explicit JsonTextFeed(std::string_view text) : text_(text) {}
  JsonTextFeed(const JsonTextFeed&) = delete;
  JsonTextFeed& operator=(const JsonTextFeed&) = delete;

  // An input iterator over the bytes the lexer is fed (one pass: the feed
  // moves on with it); end() gives one that has reached the end. The bytes
  // come in runs: the bytes up to a token's start, a token looked at whole,
  // or a stand-in; the iterator finds the next run at the end of one, so a
  // byte inside a run costs it one comparison.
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

  // The stand-in given, if any (at most one: the lexer or parser refuses
  // it as soon as it has read it).
  const JsonStandIn* stand_in() const { return stand_in_made_ ? &stand_in_ : nullptr; }

 private:
  // The run that starts at `next`, a byte of the text or the end of the
  // stand-in.
  void next_run(const char*& next, const char*& run_end);
  // Where the token at `at` ends, or the stand-in it is fed as.
  void look_at_string(size_t at);
  void look_at_number(size_t at);
  // Feeds `bytes` for the text from the token's start `at` up to `resume`
  // (the byte it is refused at, if any, is the stand-in's last).
  void substitute(size_t at, std::string bytes, size_t resume, bool refused_at_end);
  // The lexer quotes all it read since the last string or number began when
  // it refuses a literal ("tru", "x"): for a long run at `at` up to `end`
  // (a well-formed value, or blanks) and a literal refused within
  // kJsonLongToken after it, feeds `short_run` (a value of the same kind, or
  // two blanks) in its place and the rest as it is; false when no literal is
  // refused there.
  bool literal_refused(size_t at, size_t end, const std::string& short_run);
  // So for a long run of blanks (no line breaks) at `at` up to `end`: fed
  // as two.
  void blank_refused(size_t at, size_t end);
  // The byte the lexer, reading on from `from`, refuses a literal at within
  // kJsonLongToken (the text's size: at its end), or SIZE_MAX; and the
  // first line break it reads on the way.
  size_t refused_literal(size_t from, size_t& line_break) const;
  // Follows the arrays and objects open, from the bytes between tokens.
  void note(char c);
  // Whether a string starting now is an object's key.
  bool at_key() const;

  std::string_view text_;
  size_t token_end_ = 0;  // the end of the token looked at last
  size_t reset_at_ = 0;   // where the last string or number began
  bool in_stand_in_ = false;
  bool stand_in_made_ = false;
  bool stand_in_fed_ = false;
  size_t stand_in_at_ = 0;  // where the text the stand-in replaces starts
  std::string stand_in_bytes_;
  size_t resume_ = 0;     // where the text goes on after the stand-in
  JsonStandIn stand_in_;
  static constexpr size_t kFollowedDepth = 128;
  size_t depth_ = 0;                       // arrays and objects open
  std::bitset<kFollowedDepth> in_object_;  // of each level followed, whether an object
  char last_ = 0;  // the last of '{', '[', ',', ':' met, or 'v' after a value
};

}  // namespace utils
}  // namespace tarvik
