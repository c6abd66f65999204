// What the local web view accepts of a request before the HTTP library
// parses it: a head of bounded size and header count, ended by an empty
// line, and at most a small body of a stated length. The server gathers
// bytes until checkRequestHead says the request is whole or refused, so
// no client can make it hold more than these bounds.
#pragma once

#include <cstddef>
#include <string_view>

namespace netflowhost {

struct RequestBounds {
  size_t headBytes = 16 * 1024;  // request line, header lines and the empty line
  size_t headerLines = 64;       // a browser sends about twenty
  size_t bodyBytes = 16 * 1024;  // the view answers GET; a body is never needed
};

enum class HeadCheck {
  incomplete,       // more bytes are needed
  whole,            // the request is `requestBytes` long
  headTooLarge,     // 431
  tooManyHeaders,   // 431
  bodyTooLarge,     // 413
  chunkedBody,      // 411: a body must say its length
  badLength,        // 400: a Content-Length that is no number, or two that differ
};

struct HeadVerdict {
  HeadCheck check = HeadCheck::incomplete;
  size_t requestBytes = 0;  // head and body, when whole
};

// Looks at the bytes received so far on a connection (the request first).
HeadVerdict checkRequestHead(std::string_view received, const RequestBounds& bounds = {});

}  // namespace netflowhost
