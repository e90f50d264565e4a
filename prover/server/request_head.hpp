// Checks a request's head (request line and header fields) while it arrives,
// before the HTTP library parses it. The library is lenient where leniency is
// unsafe: it answers a malformed line and then reads on as if the next line
// began a request, and it reads the body length from the first of several
// framing headers where a proxy in front may read another. Heads it could
// read differently from such a proxy are refused here, once, and the
// connection is closed after the answer. Bodies must declare their length:
// the library's reading of chunked bodies and of bodies that last until the
// connection closes is refused altogether. Fields the library would act on
// where this service must not are dropped from the head before the library
// reads it: `Range` (answers are always whole) and, on HTTP/1.0, `Expect`.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace oxel {
namespace server {

class HeadCheck {
 public:
  // Looks at the bytes of the head that have arrived: `data` always starts
  // at the head's first byte and grows between calls (earlier lines are not
  // looked at again). True once the head is whole or refused.
  bool scan(const char* data, size_t size);

  // Empty lines before the request line, ignored: the reader drops them
  // before the library reads the head.
  size_t head_start() const { return head_start_; }
  // The head's length from its request line to its closing empty line, once
  // it is whole.
  size_t head_size() const { return head_size_; }
  // 0 while the head is acceptable, else the status of the refusal.
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const char* status_text() const;
  // The body's length as Content-Length gives it (SIZE_MAX when larger), 0
  // without one.
  size_t body_length() const;
  // The peer waits for "100 Continue" before it sends the body.
  bool expects_continue() const { return expects_continue_; }

  // Removes the dropped fields' lines from the whole, accepted head at
  // `data` (the bytes scan() was given), moving what follows the head
  // along; `size` counts the head and any bytes after it. Returns the new
  // size, and head_size() shrinks to match.
  size_t drop_fields(char* data, size_t size);

 private:
  // One line without its CRLF; false when it refuses the head.
  bool request_line(const std::string& line);
  bool field_line(const std::string& line);
  bool end_of_head();
  bool refuse_body();
  bool refuse(int status, std::string reason);

  size_t scanned_ = 0;  // lines before this offset have been looked at
  size_t line_at_ = 0;  // where the line being looked at begins
  // Lines to drop: their offset from the start of `data` and length.
  std::vector<std::pair<size_t, size_t>> dropped_;
  size_t head_start_ = 0;
  size_t lines_ = 0;
  size_t head_size_ = 0;
  int status_ = 0;
  std::string reason_;
  std::string method_;
  bool http_1_0_ = false;
  // Framing headers seen so far.
  bool has_length_ = false;
  std::string length_;  // its digits without leading zeros
  size_t coding_fields_ = 0;
  std::string codings_;  // the Transfer-Encoding values, joined with ','
  size_t content_coding_fields_ = 0;
  std::string content_coding_;  // the last Content-Encoding value, lower case
  size_t expect_fields_ = 0;
  bool expects_continue_ = false;  // by the first Expect field
};

}  // namespace server
}  // namespace oxel
