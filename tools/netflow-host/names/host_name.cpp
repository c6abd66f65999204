/*
 * Gives names from DNS labels and from plain text one common form, so that they can be compared as
 * strings. shownName splits and checks text, then hands each label to appendLabel, which the DNS
 * reader calls directly.
 */
#include "names/host_name.h"

namespace netflowhost::names {

namespace {

bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

void appendLabel(std::string& shown, std::string_view label) {
  if (!shown.empty()) shown += '.';
  for (const char raw : label) {
    auto c = static_cast<unsigned char>(raw);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (plain(c)) {
      shown += static_cast<char>(c);
    } else {
      shown += '\\';
      // Always three digits: a space (32) becomes \032. A dot inside a wire label becomes \046, so
      // it cannot pass for a separator.
      shown += static_cast<char>('0' + c / 100);
      shown += static_cast<char>('0' + c / 10 % 10);
      shown += static_cast<char>('0' + c % 10);
    }
  }
}

std::string shownName(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  // 253 characters of text are 255 bytes on the wire.
  if (text.empty() || text.size() > 253) return {};
  std::string shown;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty label, as in "a..b", refuses the whole name.
    if (label.empty() || label.size() > 63) return {};
    appendLabel(shown, label);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return shown;
}

}  // namespace netflowhost::names
