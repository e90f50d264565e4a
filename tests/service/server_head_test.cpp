// The check of request heads, fed whole and byte by byte: both must reach
// the same verdict, and a refusal must come as soon as its line has arrived.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prover/server/request_head.hpp"

namespace {

using oxel::server::HeadCheck;

// What one HeadCheck run reported, kept whole so that the fed-at-once and byte-by-byte runs can be
// compared field by field.
struct Verdict {
  int status;
  size_t head_start;
  size_t head_size;
  size_t at;  // bytes fed when the check answered (0: never)
};

// One scan over all of the text: `at` is the full size when the scan decided and 0 when it did
// not, so it cannot show where inside the text a refusal came.
Verdict whole(const std::string& text) {
  HeadCheck check;
  const bool done = check.scan(text.data(), text.size());
  return {check.status(), check.head_start(), check.head_size(), done ? text.size() : 0};
}

// Each call hands the check the first n bytes of the same buffer, one more than before; the first
// n at which scan returns true is recorded. A 27-byte GET that is whole only at its final CRLF
// yields at = 27.
Verdict byte_by_byte(const std::string& text) {
  HeadCheck check;
  for (size_t n = 1; n <= text.size(); ++n) {
    if (check.scan(text.data(), n)) return {check.status(), check.head_start(), check.head_size(), n};
  }
  // Undecided after every byte: `at` is 0, and the status is whatever the check holds then (0 for
  // the unfinished GET case below).
  return {check.status(), check.head_start(), check.head_size(), 0};
}

TEST(HeadCheckTest, VerdictsOnWholeAndDrippedHeads) {
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post = "POST /prove HTTP/1.1\r\nHost: x\r\n";
  // 0 cannot clash with a real decision point, since byte_by_byte never scans fewer than one byte.
  constexpr size_t kAtEnd = 0;  // decided when the last byte arrives
  constexpr size_t kNever = std::string::npos;
  struct Case {
    std::string name;
    std::string head;
    int status;
    // kAtEnd, kNever or an exact count: "GARBAGE\r\n" is 9 bytes, so its refusal is due at 9,
    // before the rest of the head arrives.
    size_t decided_at;  // bytes fed when the check decides
  };
  const std::vector<Case> cases = {
      {"plain GET", get, 0, kAtEnd},
      {"GET, not yet whole", get.substr(0, get.size() - 1), 0, kNever},
      {"empty lines before the request line", "\r\n\r\n" + get, 0, kAtEnd},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 0, kAtEnd},
      // bodies must declare their length: a chunked body is never read
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n", 411, kAtEnd},
      {"chunked, any case, spaces around", post + "Transfer-Encoding:  Chunked \r\n\r\n", 411, kAtEnd},
      {"chunked over HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400, kAtEnd},
      {"a POST without length", post + "\r\n", 411, kAtEnd},
      {"a DELETE without length", "DELETE / HTTP/1.1\r\n\r\n", 411, kAtEnd},
      {"a POST over HTTP/1.0 without length", "POST / HTTP/1.0\r\n\r\n", 411, kAtEnd},
      {"an empty body", post + "Content-Length: 0\r\n\r\n", 0, kAtEnd},
      {"identity content coding", post + "Content-Length: 1\r\nContent-Encoding: Identity\r\n\r\n", 0, kAtEnd},
      {"gzip content coding", post + "Content-Length: 1\r\nContent-Encoding: gzip\r\n\r\n", 415, kAtEnd},
      {"identity, then gzip in one field", post + "Content-Length: 1\r\nContent-Encoding: identity, gzip\r\n\r\n",
       415, kAtEnd},
      {"identity, then gzip in two fields",
       post + "Content-Length: 1\r\nContent-Encoding: identity\r\nContent-Encoding: gzip\r\n\r\n", 415, kAtEnd},
      {"identity twice", post + "Content-Length: 1\r\nContent-Encoding: identity\r\nContent-Encoding: identity\r\n\r\n",
       415, kAtEnd},
      {"empty content coding", post + "Content-Length: 1\r\nContent-Encoding:\r\n\r\n", 415, kAtEnd},
      {"the same length twice", post + "Content-Length: 5\r\nContent-Length: 005\r\n\r\n", 0, kAtEnd},
      {"value with tab and high bytes", "GET / HTTP/1.1\r\nX-A: a\tb\xc3\xa9\r\n\r\n", 0, kAtEnd},
      {"garbage, refused at its line end", "GARBAGE\r\nHost: x\r\n\r\n", 400, 9},
      {"LF line end, refused at once", "GET / HTTP/1.1\nHost: x\n\n", 400, 15},
      {"bare CR inside the request line", "GET /\r HTTP/1.1\r\n\r\n", 400, 17},
      {"two spaces in the request line", "GET  / HTTP/1.1\r\n\r\n", 400, 17},
      {"unknown method", "FOO / HTTP/1.1\r\n\r\n", 400, 16},
      {"HTTP/2.0", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400, 16},
      {"space before the colon", post + "Content-Length : 5\r\n\r\n", 400, post.size() + 20},
      {"header without colon", post + "Content-Length 5\r\n\r\n", 400, post.size() + 18},
      {"folded header", post + "X-A: 1\r\n 2\r\n\r\n", 400, post.size() + 12},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 28), 400, 26},
      {"NUL in a name", std::string("GET / HTTP/1.1\r\nX-A\0: b\r\n\r\n", 27), 400, 25},
      {"NUL in the method", std::string("GE\0T / HTTP/1.1\r\n\r\n", 19), 400, 17},
      {"byte outside the token set in a name", "GET / HTTP/1.1\r\nX-A@: b\r\n\r\n", 400, 25},
      {"length not a number", post + "Content-Length: 5, 5\r\n\r\n", 400, post.size() + 22},
      {"two different lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400, post.size() + 38},
      {"length and chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400, kAtEnd},
      {"chunked, then a comma", post + "Transfer-Encoding: chunked,\r\n\r\n", 400, kAtEnd},
      {"chunked in two fields", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400, kAtEnd},
      {"gzip before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, kAtEnd},
      {"not ending in chunked", post + "Transfer-Encoding: chunked, gzip\r\n\r\n", 400, kAtEnd},
      {"a body on a GET", "GET / HTTP/1.1\r\nContent-Length: 1\r\n\r\n", 400, kAtEnd},
      {"an empty body on a GET", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0, kAtEnd},
      {"request line above the library's limit", "GET /" + std::string(9000, 'a'), 414, 8193},
      {"header line above the library's limit", post + "X-A: " + std::string(9000, 'a'), 431,
       post.size() + 8193},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict dripped = byte_by_byte(c.head);
    const Verdict at_once = whole(c.head);
    EXPECT_EQ(dripped.status, c.status);
    EXPECT_EQ(at_once.status, c.status);
    // Neither run may decide; this is the only place at_once.at is checked, as whole() can only
    // report 0 or the full size.
    if (c.decided_at == kNever) {
      EXPECT_EQ(dripped.at, 0u);
      EXPECT_EQ(at_once.at, 0u);
    } else {
      // Only the dripped run shows how early the check decided; kAtEnd stands for the last byte.
      EXPECT_EQ(dripped.at, c.decided_at == kAtEnd ? c.head.size() : c.decided_at);
    }
    // An accepted head is the whole text here, so it must end at the last byte; any empty lines
    // before the request line are counted in head_start, not head_size.
    if (c.status == 0 && c.decided_at != kNever) {
      EXPECT_EQ(dripped.head_start + dripped.head_size, c.head.size());
      EXPECT_EQ(at_once.head_start, dripped.head_start);
      EXPECT_EQ(at_once.head_size, dripped.head_size);
    }
  }
  // The two leading CRLFs are skipped, so the head proper begins at byte 4.
  EXPECT_EQ(whole("\r\n\r\n" + get).head_start, 4u);
}

// The library answers a Range with parts of the answer or a 416, and an
// Expect on HTTP/1.0 with a 100 Continue: such fields leave the head before
// it reads it, and what follows the head moves along.
TEST(HeadCheckTest, FieldsTheLibraryMustNotSeeAreDropped) {
  // Appended after every head so that drop_fields is seen to move the following bytes up intact
  // rather than cut them.
  const std::string next = "GET / HTTP/1.1\r\n";  // bytes after the head
  struct Case {
    std::string name;
    std::string head;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"no such field", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"Range", "GET / HTTP/1.1\r\nRange: bytes=0-0\r\nHost: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"range, any case, last", "\r\nGET / HTTP/1.1\r\nHost: x\r\nrAnGe:bytes=zz\r\n\r\n",
       "\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"Range twice, apart", "GET / HTTP/1.1\r\nRange: a\r\nHost: x\r\nRange: b\r\nX-A: 1\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: x\r\nX-A: 1\r\n\r\n"},
      {"Range on HTTP/1.0", "GET / HTTP/1.0\r\nRange: bytes=0-0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"},
      {"Expect on HTTP/1.0",
       "POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n",
       "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n"},
      {"Expect on HTTP/1.1, kept",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n",
       "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n"},
      {"names that only begin alike, kept", "GET / HTTP/1.1\r\nRanges: a\r\nX-Range: b\r\n\r\n",
       "GET / HTTP/1.1\r\nRanges: a\r\nX-Range: b\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice: once with all bytes fed together, once growing one byte at a time
    // until the check decides.
    for (const bool dripped : {false, true}) {
      std::string bytes = c.head + next;
      HeadCheck check;
      // Because `next` follows the head, the check decides before `fed` reaches the end of the
      // buffer.
      size_t fed = dripped ? 1 : bytes.size();
      while (!check.scan(bytes.data(), fed) && fed < bytes.size()) ++fed;
      ASSERT_EQ(check.status(), 0);
      // drop_fields rewrites the buffer in place and returns the new length of the useful bytes;
      // whatever lies past that length is stale and is not compared.
      const size_t size = check.drop_fields(&bytes[0], bytes.size());
      EXPECT_EQ(bytes.substr(0, size), c.kept + next);
      // After dropping, the check's head bounds shrink with it: in the Range case the 18 bytes of
      // "Range: bytes=0-0\r\n" leave the head, and start plus size equals the kept head's length.
      EXPECT_EQ(check.head_start() + check.head_size(), c.kept.size());
    }
  }
}

}  // namespace
