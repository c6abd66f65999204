// What the served view takes of a request before the HTTP library parses
// it, at and just past each bound.
#include <gtest/gtest.h>

#include <string>

#include "views/request_head.h"

namespace netflowhost {
namespace {

// Builds a complete head: the request line, the numbered headers, then the empty line that ends
// it. The request line is not counted in `headers`, so headWith(64) has 65 lines before the empty
// one.
std::string headWith(size_t headers, size_t valueBytes = 1) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (size_t i = 0; i < headers; ++i) head += "X-" + std::to_string(i) + ": " + std::string(valueBytes, 'v') + "\r\n";
  return head + "\r\n";
}

// A head of exactly `bytes` bytes: one header padded to fit.
std::string headOfSize(size_t bytes) {
  // The frame is the same head with no padding, 27 bytes long, so a head of 16384 bytes gets 16357
  // bytes of padding. A size below 27 would wrap around in the subtraction.
  const std::string frame = "GET / HTTP/1.1\r\nX-Pad: \r\n\r\n";
  std::string head = "GET / HTTP/1.1\r\nX-Pad: " + std::string(bytes - frame.size(), 'p') + "\r\n\r\n";
  EXPECT_EQ(head.size(), bytes);
  return head;
}

TEST(RequestHead, WholeRefusedOrWaitingAtEachBound) {
  const RequestBounds bounds;  // 16 KiB of head, 64 header lines, 16 KiB of body
  const std::string get = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // requestBytes covers the head and its body but not what follows them, and is 0 for any verdict
  // other than whole.
  struct Case {
    const char* name;
    std::string received;
    HeadCheck check;
    size_t requestBytes;
  };
  // Several cases show that a refusal need not wait for the rest of the request: the 65th header
  // counts before the empty line arrives, a head past 16 KiB before its end is seen, and a
  // Content-Length of 16385 before any byte of the body. A body that is allowed but short, 5 bytes
  // of 10, is only incomplete. Header names match in either case, and a blank after the colon is
  // optional.
  const Case cases[] = {
      {"a plain request", get, HeadCheck::whole, get.size()},
      {"the next request already behind it", get + "GET /style.css HTTP/1.1\r\n", HeadCheck::whole, get.size()},
      {"no empty line yet", "GET / HTTP/1.1\r\nHost: localhost\r\n", HeadCheck::incomplete, 0},
      {"nothing yet", "", HeadCheck::incomplete, 0},
      {"64 headers", headWith(64), HeadCheck::whole, headWith(64).size()},
      {"65 headers", headWith(65), HeadCheck::tooManyHeaders, 0},
      {"65 headers, the empty line still to come", headWith(65).substr(0, headWith(65).size() - 2),
       HeadCheck::tooManyHeaders, 0},
      {"a head of 16 KiB", headOfSize(16 * 1024), HeadCheck::whole, 16 * 1024},
      {"a head of 16 KiB and one byte", headOfSize(16 * 1024 + 1), HeadCheck::headTooLarge, 0},
      {"16 KiB without an end", "GET / HTTP/1.1\r\nX-Pad: " + std::string(16 * 1024, 'p'), HeadCheck::headTooLarge, 0},
      {"a body of 16 KiB",
       "GET / HTTP/1.1\r\nContent-Length: 16384\r\n\r\n" + std::string(16384, 'b'), HeadCheck::whole,
       std::string("GET / HTTP/1.1\r\nContent-Length: 16384\r\n\r\n").size() + 16384},
      {"a body still arriving", "GET / HTTP/1.1\r\ncontent-length: 10\r\n\r\n12345", HeadCheck::incomplete, 0},
      {"a body of 16 KiB and one byte", "GET / HTTP/1.1\r\nContent-Length: 16385\r\n\r\n", HeadCheck::bodyTooLarge, 0},
      {"a chunked body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadCheck::chunkedBody, 0},
      {"a length that is no number", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HeadCheck::badLength, 0},
      {"a length too long to read", "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       HeadCheck::badLength, 0},
      {"two lengths that differ", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx",
       HeadCheck::badLength, 0},
      {"two lengths that agree", "GET / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length:2\r\n\r\nxx", HeadCheck::whole,
       std::string("GET / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length:2\r\n\r\n").size() + 2},
  };
  for (const Case& c : cases) {
    // The trace puts the case's name into a failure message, since the loop runs them all inside
    // one test.
    SCOPED_TRACE(c.name);
    const HeadVerdict verdict = checkRequestHead(c.received, bounds);
    EXPECT_EQ(verdict.check, c.check);
    EXPECT_EQ(verdict.requestBytes, c.requestBytes);
  }
}

}  // namespace
}  // namespace netflowhost
