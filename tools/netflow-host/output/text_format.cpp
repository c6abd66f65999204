/*
 * Formats sizes, durations and times for people, and fits text into terminal columns. The layout
 * functions measure in display columns, not bytes: nextCodePoint() steps through the UTF-8 and
 * isWide() says which characters take two columns. terminalText() uses the same decoder but checks
 * each sequence strictly, so that control characters and broken bytes are shown as escapes. The
 * measuring functions do no escaping themselves, so text with control characters has to go through
 * terminalText() before it is measured.
 */
#include "output/text_format.h"

#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

namespace netflowhost {

std::string formatBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Below 1 KiB the count is exact and has no decimal; 1536 goes on to give "1.5 KiB".
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // The second test stops at the last unit, so the index stays inside kUnits even for the largest
  // uint64_t.
  while (value >= 1024.0 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string formatSignedBytes(int64_t bytes) {
  if (bytes == 0) return "0 B";
  // Negating as unsigned also works for the smallest int64_t, which has no positive counterpart:
  // it gives "-8.0 EiB".
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  return (bytes < 0 ? "-" : "+") + formatBytes(magnitude);
}

// From a minute up, the two largest units are shown and the rest is cut off, not rounded:
// 3,725,000 ms is 3725 s and gives "1 h 02 min", without its 5 seconds.
std::string formatDuration(uint64_t ms) {
  const auto two = [](uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (ms < 1000) return std::to_string(ms) + " ms";
  if (ms < 60000) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
  }
  const uint64_t s = ms / 1000;
  if (s < 3600) return std::to_string(s / 60) + " min " + two(s % 60) + " s";
  if (s < 86400) return std::to_string(s / 3600) + " h " + two(s / 60 % 60) + " min";
  return std::to_string(s / 86400) + " d " + two(s / 3600 % 24) + " h";
}

std::string formatUtc(uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  if (const std::tm* utc = std::gmtime(&seconds)) parts = *utc;
  char text[32];
  // strftime gives 0 when the text does not fit the buffer; the plain milliseconds are shown then.
  if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts) == 0) return std::to_string(ms);
  return text;
}

namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; invalid bytes count as
// one narrow character.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte's high bits give the length. A continuation byte with no lead counts as length
  // 1, so the caller always moves forward.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is taken as a single byte, which keeps the reads
  // below in bounds.
  if (i + length > text.size()) length = 1;
  // The mask keeps the lead byte's payload bits: for C3 A9 it is 0x1F, leaving 3, and the next
  // byte's 0x29 makes 0xE9. Continuation bytes are not checked here; wellFormed() does that.
  uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

// True when the bytes [begin, end) are one shortest-form UTF-8 sequence of
// a scalar value.
bool wellFormed(const std::string& text, size_t begin, size_t end) {
  // The caller passes only sequences of 2 to 4 bytes, which the mask and kLeast rely on.
  const size_t length = end - begin;
  uint32_t cp = static_cast<unsigned char>(text[begin]) & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[begin + k]);
    if ((next & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3F);
  }
  // The least code point for each length rules out overlong forms: C0 80 decodes to 0, below the
  // 0x80 that two bytes must reach.
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kLeast[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Code points outside these ranges count as one column.
bool isWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

std::string fitText(const std::string& text, size_t width) {
  if (displayWidth(text) <= width) return text;
  if (width == 0) return "";
  // One column is left for the ellipsis, and the padding is then trimmed so that it follows the
  // text directly: "abcdef" in 4 columns gives "abc…".
  std::string out = padRight(text, width - 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "…";
}

std::string fitList(const std::string& text, char separator, size_t width) {
  if (displayWidth(text) <= width) return text;
  std::vector<std::string> items;
  size_t from = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    items.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  items.push_back(text.substr(from));
  // The most items that fit with the count of the others after them.
  for (size_t kept = items.size() - 1; kept > 0; --kept) {
    std::string shown;
    for (size_t i = 0; i < kept; ++i) shown += (i ? std::string(1, separator) : "") + items[i];
    shown += "+" + std::to_string(items.size() - kept);
    if (displayWidth(shown) <= width) return shown;
  }
  // Reached when not even the first item fits with its count, or when there is only one item; just
  // the number of items is shown.
  return fitText("+" + std::to_string(items.size()), width);
}

std::string terminalText(const std::string& text) {
  static const char* const kNamed[] = {"\\0", "", "", "", "", "", "", "\\a", "\\b", "\\t", "\\n", "\\v",
                                       "\\f", "\\r"};
  std::string out;
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    const size_t begin = i;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const uint32_t cp = nextCodePoint(text, i);
    // A high byte that decoded alone is a stray or cut-off one; longer sequences must also pass
    // the strict check.
    const bool invalid = lead >= 0x80 && (i - begin == 1 || !wellFormed(text, begin, i));
    if (invalid) {
      // Goes back to just after the lead byte, so the bytes the bad sequence claimed are decoded
      // afresh and none is swallowed.
      i = begin + 1;
      std::snprintf(escape, sizeof(escape), "\\x%02x", lead);
      out += escape;
    } else if (cp < 0x20 || cp == 0x7F) {
      // The empty names, for 1 to 6, fall through to the hex form.
      if (cp < 14 && kNamed[cp][0]) {
        out += kNamed[cp];
      } else if (cp == 0x1B) {
        out += "\\e";
      } else {
        std::snprintf(escape, sizeof(escape), "\\x%02x", static_cast<unsigned>(cp));
        out += escape;
      }
    } else if ((cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
               cp == 0x200E || cp == 0x200F || cp == 0x061C) {
      // C1 controls and the marks that change text direction could alter how the rest of the line
      // appears. All are below 0x10000, so four digits are enough.
      std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(cp));
      out += escape;
    } else {
      out.append(text, begin, i - begin);
    }
  }
  return out;
}

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) width += isWide(nextCodePoint(text, i)) ? 2 : 1;
  return width;
}

std::string padRight(const std::string& text, size_t width) {
  std::string out;
  size_t used = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t begin = i;
    const size_t w = isWide(nextCodePoint(text, i)) ? 2 : 1;
    // Also cuts text that is too long. A wide character that would cross the edge is left out and
    // its column padded: "日本" in 3 columns gives "日" and one space. `used` never passes `width`,
    // so the subtraction below cannot wrap.
    if (used + w > width) break;
    out.append(text, begin, i - begin);
    used += w;
  }
  return out + std::string(width - used, ' ');
}

// Unlike padRight(), this never cuts: text that is too wide comes back whole.
std::string padLeft(const std::string& text, size_t width) {
  const size_t w = displayWidth(text);
  return w >= width ? text : std::string(width - w, ' ') + text;
}

// Runs of white space, line breaks included, become single spaces, and the indent counts towards
// the width. A word too long for a line is not split but gets a line to itself. Text without words
// gives an empty string.
std::string wrapText(const std::string& text, size_t width, const std::string& indent) {
  std::string out;
  std::string line = indent;
  bool empty = true;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // `empty` means the line holds only its indent; without that test an overlong word would leave
    // a bare indent line before it.
    if (!empty && displayWidth(line) + 1 + displayWidth(word) > width) {
      out += line + "\n";
      line = indent;
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
  }
  if (!empty) out += line + "\n";
  return out;
}

}  // namespace netflowhost
