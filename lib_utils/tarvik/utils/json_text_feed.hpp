// The text of a JSON document as the JSON library's lexer is given it. The
// lexer holds a token whole, twice over, and an error text it builds quotes
// the token whole, copied several times: a refused token of 15 MiB would cost
// ten times its size on its way to an error text that shows 200 bytes of it.
// So a long token the lexer would refuse is handed to it as a short stand-in
// it refuses in the same way, and the rest of the text after it unchanged;
// the error at the stand-in is then told of the token it stands for (see
// JsonStandIn).
#pragma once

#include <cstddef>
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
  // moves on with it); end() gives one that has reached the end. The bytes come in runs: the bytes up to a token's
  // start, a token looked at whole, or a stand-in; the iterator finds the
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

  std::string_view text_;
  size_t token_end_ = 0;  // the end of the token looked at last
  bool in_stand_in_ = false;
  bool stand_in_made_ = false;
  std::string stand_in_bytes_;
  size_t resume_ = 0;     // where the text goes on after the stand-in
  JsonStandIn stand_in_;
};

}  // namespace utils
}  // namespace tarvik
