/*
 * Decides from the bytes gathered so far whether a request is complete, needs more or is refused.
 * The header count and head size are checked even before the empty line arrives; the header lines
 * are read for the body's length after that. Nothing is remembered between calls, so the caller
 * passes the buffer from the request's first byte each time.
 */
#include "request_head.h"

#include <cctype>
#include <optional>
#include <string>

namespace netflowhost {

namespace {

// Folds the case of the line only, so `name` must be given in lower case. The size test comes
// first because it makes line[name.size()] a valid index.
bool namedAs(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

std::string_view valueOf(std::string_view line, size_t nameLength) {
  std::string_view value = line.substr(nameLength + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  return value;
}

}  // namespace

HeadVerdict checkRequestHead(std::string_view received, const RequestBounds& bounds) {
  HeadVerdict verdict;
  const size_t end = received.find("\r\n\r\n");
  const size_t headBytes = end == std::string_view::npos ? received.size() : end + 4;
  // Every line feed ends a line, whatever precedes it: the request line
  // and the empty line are not headers.
  size_t lines = 0;
  for (size_t i = 0; i < headBytes; ++i) lines += received[i] == '\n';
  // A request line, two headers and the empty line hold 4 line feeds, so 4 - 2 = 2 headers.
  // Without the empty line only the request line is deducted.
  const size_t headers = lines >= 2 ? lines - (end == std::string_view::npos ? 1 : 2) : 0;
  if (headers > bounds.headerLines) return {HeadCheck::tooManyHeaders, 0};
  if (headBytes > bounds.headBytes) return {HeadCheck::headTooLarge, 0};
  if (end == std::string_view::npos) return verdict;

  std::optional<size_t> length;
  // Keeps the last header's own CRLF, so the search for '\n' below finds an end for every line.
  const std::string_view head = received.substr(0, end + 2);
  for (size_t start = head.find("\r\n") + 2; start < head.size();) {
    const size_t stop = head.find('\n', start);
    const std::string_view line = head.substr(start, stop - start + 1);
    start = stop + 1;
    if (namedAs(line, "transfer-encoding")) return {HeadCheck::chunkedBody, 0};
    if (!namedAs(line, "content-length")) continue;
    const std::string_view value = valueOf(line, 14);
    // Twelve digits at most keep std::stoull from throwing on a huge number.
    if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string_view::npos) {
      return {HeadCheck::badLength, 0};
    }
    const size_t n = std::stoull(std::string(value));
    if (length && *length != n) return {HeadCheck::badLength, 0};
    length = n;
  }
  const size_t body = length.value_or(0);
  if (body > bounds.bodyBytes) return {HeadCheck::bodyTooLarge, 0};
  if (received.size() < headBytes + body) return verdict;
  return {HeadCheck::whole, headBytes + body};
}

}  // namespace netflowhost
