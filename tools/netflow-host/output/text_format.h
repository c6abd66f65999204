// Small text helpers for the terminal report.
#pragma once

#include <cstdint>
#include <string>

namespace netflowhost {

// "512 B", "1.5 KiB", "3.2 MiB", ...
std::string formatBytes(uint64_t bytes);
// The same with a sign: "+1.0 MiB", "-20 B", "0 B".
std::string formatSignedBytes(int64_t bytes);
// "850 ms", "2.5 s", "3 min 20 s", "1 h 05 min", "2 d 03 h".
std::string formatDuration(uint64_t ms);
// "2024-05-01 12:00:03" (UTC) for milliseconds since 1970.
std::string formatUtc(uint64_t ms);
// Columns a UTF-8 text takes in a terminal (wide East Asian characters
// take two).
size_t displayWidth(const std::string& text);
// `text` cut to `width` columns and padded with blanks to exactly that.
std::string padRight(const std::string& text, size_t width);
std::string padLeft(const std::string& text, size_t width);
// `text` cut to at most `width` columns, ending with "…" when cut.
std::string fitText(const std::string& text, size_t width);
// A list such as "443/80/8080" cut to at most `width` columns at a
// separator, the number left out after a "+": "443/80+1".
std::string fitList(const std::string& text, char separator, size_t width);
// `text` safe to print on a terminal: C0 and C1 controls, DEL, the
// bidirectional embeddings, overrides and isolates and bytes that are no
// UTF-8 show as escapes ("\e", "\a", "\x9b", "\u202e").
std::string terminalText(const std::string& text);
// `text` broken at blanks into lines of at most `width` columns, each
// starting with `indent` and ending with a line feed.
std::string wrapText(const std::string& text, size_t width, const std::string& indent);

}  // namespace netflowhost
