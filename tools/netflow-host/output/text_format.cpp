/*
 * Formats sizes, durations and times for people, and lays out text by terminal columns instead of
 * bytes. The layout functions share one UTF-8 decoder and one table of wide ranges, so measuring,
 * cutting and wrapping agree on how wide a character is.
 */
#include "output/text_format.h"

#include <cstdio>
#include <ctime>
#include <sstream>

namespace netflowhost {

std::string formatBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // The second condition stops at the last unit, so the index stays inside kUnits. For 1536 bytes
  // one division gives 1.5 and unit 1, "1.5 KiB".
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
  // Negating after the cast to unsigned keeps the smallest int64_t valid; its magnitude does not
  // fit in a signed value.
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  return (bytes < 0 ? "-" : "+") + formatBytes(magnitude);
}

std::string formatDuration(uint64_t ms) {
  const auto two = [](uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (ms < 1000) return std::to_string(ms) + " ms";
  if (ms < 60000) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
  }
  // Smaller units are cut off, not rounded: 3,900,000 ms are 3900 s, so 3900 / 3600 = 1 and 3900 /
  // 60 % 60 = 5 give "1 h 05 min".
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
  if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts) == 0) return std::to_string(ms);
  return text;
}

namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; invalid bytes count as
// one narrow character.
uint32_t nextCodePoint(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte's high bits give the sequence length; a stray continuation byte falls through to
  // 1, so the caller still advances.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is read as a single byte, which keeps the loop below
  // within bounds.
  if (i + length > text.size()) length = 1;
  // The mask strips the length bits, 0x1F for two bytes. C3 A9 gives 3, then (3 << 6) | 0x29 =
  // 0xE9.
  uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

bool isWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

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
    // A wide character is never split: with width 3 and two wide characters, one is kept and a
    // blank fills the third column. It also keeps `used` at or below `width`, so the subtraction
    // below cannot wrap around.
    if (used + w > width) break;
    out.append(text, begin, i - begin);
    used += w;
  }
  return out + std::string(width - used, ' ');
}

std::string padLeft(const std::string& text, size_t width) {
  const size_t w = displayWidth(text);
  // Unlike padRight, text that is too wide is returned whole, not cut.
  return w >= width ? text : std::string(width - w, ' ') + text;
}

std::string wrapText(const std::string& text, size_t width, const std::string& indent) {
  std::string out;
  std::string line = indent;
  bool empty = true;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // The check is skipped for the first word of a line, so a word wider than `width` gets a line
    // of its own, unbroken and over the limit.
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
