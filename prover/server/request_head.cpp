#include "prover/server/request_head.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "lib_utils/tarvik/utils/string_utils.hpp"

namespace oxel {
namespace server {

namespace {

bool is_token(const std::string& text) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c < 128 && (std::isalnum(c) || kMarks.find(static_cast<char>(c)) != std::string_view::npos);
  });
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& text) { return tarvik::string::trim(text, is_blank); }

// The methods the HTTP library knows; it answers others 400.
bool is_known_method(const std::string& method) {
  static const char* const known[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "PRI"};
  return std::any_of(std::begin(known), std::end(known), [&](const char* m) { return method == m; });
}

// The methods the HTTP library reads a body for. It leaves the body of any
// other method on the connection, where it would be read as a request.
bool reads_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

}  // namespace

bool HeadCheck::refuse(int status, std::string reason) {
  status_ = status;
  reason_ = std::move(reason);
  return false;
}

const char* HeadCheck::status_text() const {
  switch (status_) {
    case 400: return "Bad Request";
    case 411: return "Length Required";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Bad Request";
  }
}

size_t HeadCheck::body_length() const {
  if (length_.size() > 19) return SIZE_MAX;
  const unsigned long long length = length_.empty() ? 0 : std::stoull(length_);
  return length > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(length);
}

bool HeadCheck::scan(const char* data, size_t size) {
  while (status_ == 0 && head_size_ == 0 && scanned_ < size) {
    const char* begin = data + scanned_;
    const char* newline = static_cast<const char*>(std::memchr(begin, '\n', size - scanned_));
    const size_t length = newline ? static_cast<size_t>(newline - begin) + 1 : size - scanned_;
    // The library's own line limits, refused here before the line ends.
    if (lines_ == 0 && length > CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) {
      refuse(414, "request line is above the limit of " + std::to_string(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) +
                      " bytes");
      break;
    }
    if (lines_ > 0 && length > CPPHTTPLIB_HEADER_MAX_LENGTH) {
      refuse(431, "a request header line is above the limit of " +
                      std::to_string(CPPHTTPLIB_HEADER_MAX_LENGTH) + " bytes");
      break;
    }
    if (newline == nullptr) return false;
    if (length < 2 || newline[-1] != '\r') {
      refuse(400, "request lines must end in CRLF");
      break;
    }
    line_at_ = scanned_;
    scanned_ += length;
    const std::string line(begin, length - 2);
    if (line.empty() && lines_ == 0) {
      head_start_ = scanned_;  // an empty line before the request line
    } else if (line.empty()) {
      if (end_of_head()) head_size_ = scanned_ - head_start_;
    } else if (lines_ == 0 ? request_line(line) : field_line(line)) {
      ++lines_;
    }
  }
  return status_ != 0 || head_size_ != 0;
}

bool HeadCheck::request_line(const std::string& line) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) return refuse(400, "request line is malformed");
  method_ = line.substr(0, first);
  const std::string target = line.substr(first + 1, second - first - 1);
  const std::string version = line.substr(second + 1);
  const bool target_ok = !target.empty() && std::none_of(target.begin(), target.end(), [](unsigned char c) {
    return c <= ' ' || c == 0x7f;
  });
  if (!is_token(method_) || !target_ok) return refuse(400, "request line is malformed");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return refuse(400, "request line is malformed: only HTTP versions 1.0 and 1.1 are served");
  }
  if (!is_known_method(method_)) return refuse(400, "request method is unknown");
  http_1_0_ = version == "HTTP/1.0";
  return true;
}

bool HeadCheck::field_line(const std::string& line) {
  if (line[0] == ' ' || line[0] == '\t') return refuse(400, "folded header lines are not accepted");
  const size_t colon = line.find(':');
  // Also refuses whitespace before the colon, which some parsers drop and
  // others keep in the name.
  if (colon == std::string::npos || !is_token(line.substr(0, colon))) {
    return refuse(400, "a request header line is malformed");
  }
  const std::string value = trim(line.substr(colon + 1));
  if (std::any_of(value.begin(), value.end(),
                  [](unsigned char c) { return (c < ' ' && c != '\t') || c == 0x7f; })) {
    return refuse(400, "a request header value holds a control character");
  }
  const std::string name = tarvik::string::to_lower(line.substr(0, colon));
  if (name == "content-length") {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      return refuse(400, "Content-Length is not a number");
    }
    const std::string digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    if (has_length_ && digits != length_) {
      return refuse(400, "Content-Length is given twice with different values");
    }
    has_length_ = true;
    length_ = digits;
  } else if (name == "transfer-encoding") {
    ++coding_fields_;
    codings_ += (codings_.empty() ? "" : ",") + tarvik::string::to_lower(value);
  } else if (name == "content-encoding") {
    ++content_coding_fields_;
    content_coding_ = tarvik::string::to_lower(value);
  } else if (name == "range" || (name == "expect" && http_1_0_)) {
    // The library answers a Range with parts of the answer (many, however
    // often they overlap) or a 416; this service's answers are small and
    // always whole. An HTTP/1.0 client knows no 100 Continue.
    dropped_.emplace_back(line_at_, scanned_ - line_at_);
  } else if (name == "expect" && expect_fields_++ == 0) {
    expects_continue_ = tarvik::string::to_lower(value) == "100-continue";
  }
  return true;
}

size_t HeadCheck::drop_fields(char* data, size_t size) {
  size_t out = dropped_.empty() ? size : dropped_.front().first;
  for (size_t i = 0; i < dropped_.size(); ++i) {
    const size_t from = dropped_[i].first + dropped_[i].second;
    const size_t to = i + 1 < dropped_.size() ? dropped_[i + 1].first : size;
    std::memmove(data + out, data + from, to - from);
    out += to - from;
    head_size_ -= dropped_[i].second;
  }
  dropped_.clear();
  return out;
}

bool HeadCheck::end_of_head() {
  if (coding_fields_ > 0) {
    // An HTTP/1.0 peer or proxy knows no transfer codings: it would frame the
    // body otherwise.
    if (http_1_0_) return refuse(400, "Transfer-Encoding is not accepted on an HTTP/1.0 request");
    if (has_length_) return refuse(400, "a request may not carry both Content-Length and Transfer-Encoding");
    // The library takes the body as chunked only for exactly this value. Its
    // chunk reader is lax (chunk sizes, line ends, trailers) and answers a
    // malformed body without closing: such bodies are never handed to it.
    if (coding_fields_ == 1 && codings_ == "chunked") {
      if (!reads_body(method_)) return refuse_body();
      return refuse(411, "chunked request bodies are not accepted: send the body with Content-Length");
    }
    std::vector<std::string> list = tarvik::string::split(codings_, ',');
    for (std::string& coding : list) coding = trim(coding);
    if (list.back() != "chunked") return refuse(400, "Transfer-Encoding must end in chunked");
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      if (!list[i].empty() && list[i] != "chunked") {
        return refuse(501, "transfer codings other than chunked are not supported");
      }
    }
    return refuse(400, "Transfer-Encoding must be chunked alone");
  }
  // Without a length the library would read the body until the connection
  // closes, taking any request after it for the body.
  if (!has_length_ && reads_body(method_)) {
    return refuse(411, "a " + method_ + " request must give its body's length in Content-Length");
  }
  // A small compressed body can unpack to any size; and of several codings
  // a proxy may apply another one than the library.
  if (content_coding_fields_ > 1) return refuse(415, "Content-Encoding is given more than once");
  if (content_coding_fields_ == 1 && content_coding_ != "identity") {
    return refuse(415, "compressed request bodies are not accepted");
  }
  if (has_length_ && !length_.empty() && !reads_body(method_)) return refuse_body();
  return true;
}

bool HeadCheck::refuse_body() { return refuse(400, "a " + method_ + " request may not carry a body"); }

}  // namespace server
}  // namespace oxel
