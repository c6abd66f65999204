/*
 * Finds the Host field of an HTTP/1.x request at the start of a stream. The method is checked
 * first, so other protocols are turned away early, then the request line, then each header line up
 * to the empty one. No state is kept: after needMore the caller passes the stream from its start
 * again, and a head still unfinished at kMaxRequestHead bytes is given up.
 */
#include "names/http_host.h"

#include <string_view>

#include "names/host_name.h"

namespace netflowhost::names {

namespace {

bool isMethodLetter(char c) { return c >= 'A' && c <= 'Z'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The host part of a Host value: without a port; an address literal (in
// brackets, or digits and dots) names nothing.
std::string hostOf(std::string_view value) {
  if (value.empty() || value.front() == '[') return {};
  // "Example.com:8080" becomes "example.com"; anything but digits after the last colon refuses the
  // value.
  const size_t colon = value.rfind(':');
  if (colon != std::string_view::npos) {
    for (const char c : value.substr(colon + 1)) {
      if (c < '0' || c > '9') return {};
    }
    value = value.substr(0, colon);
  }
  const std::string shown = shownName(value);
  // This also catches the empty string shownName gives for a name it refuses.
  if (shown.find_first_not_of("0123456789.") == std::string::npos) return {};
  return shown;
}

}  // namespace

HostOutcome readHttpHost(const uint8_t* stream, size_t size, std::string& name) {
  name.clear();
  std::string_view text(reinterpret_cast<const char*>(stream), std::min(size, kMaxRequestHead));
  // "METHOD SP": the methods in use are short upper-case words.
  size_t method = 0;
  while (method < text.size() && method < 20 && isMethodLetter(text[method])) ++method;
  // Upper-case letters to the end, or no bytes at all, may still become a method; 20 letters may
  // not.
  if (method == text.size()) return method < 20 ? HostOutcome::needMore : HostOutcome::notHttp;
  if (method == 0 || text[method] != ' ') return HostOutcome::notHttp;
  const size_t lineEnd = text.find("\r\n");
  if (lineEnd == std::string_view::npos) {
    return size >= kMaxRequestHead ? HostOutcome::notHttp : HostOutcome::needMore;
  }
  const std::string_view requestLine = text.substr(0, lineEnd);
  const size_t version = requestLine.rfind(" HTTP/1.");
  // In "GET HTTP/1.1" the version's space is the one right after the method, so there is no target
  // and the line is refused.
  if (version == std::string_view::npos || version <= method) return HostOutcome::notHttp;
  for (size_t at = lineEnd + 2;;) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) {
      return size >= kMaxRequestHead ? HostOutcome::noName : HostOutcome::needMore;
    }
    const std::string_view line = text.substr(at, end - at);
    if (line.empty()) return HostOutcome::noName;  // the head's end
    const size_t colon = line.find(':');
    // A colon at 4 also guarantees the four characters read below.
    if (colon == 4) {
      const std::string_view field = line.substr(0, 4);
      if (lower(field[0]) == 'h' && lower(field[1]) == 'o' && lower(field[2]) == 's' && lower(field[3]) == 't') {
        name = hostOf(trimmed(line.substr(5)));
        // The first Host field decides, even when its value names nothing.
        return name.empty() ? HostOutcome::noName : HostOutcome::name;
      }
    }
    at = end + 2;
  }
}

}  // namespace netflowhost::names
