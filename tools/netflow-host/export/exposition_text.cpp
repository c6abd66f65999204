/*
 * Builds metric text in one growing string: a family's HELP and TYPE lines, then sample lines made
 * of name, optional label block, space, value and line feed. Help text and label values pass
 * through one escaping template that also repairs bad UTF-8, while metric and label names go out
 * unchanged, so isMetricName is there for a caller to check a name first. The order of calls is
 * the order of the text, so a family has to be begun before its samples.
 */
#include "export/exposition_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace netflowhost {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid
// one (overlong forms, surrogates and values past U+10FFFF included).
size_t sequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte under A0 would be an overlong form (E0 80 80 for U+0000); after ED
    // one above 9F would be a surrogate (ED A0 80 for U+D800).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 90 80 80
    // would already be U+110000.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the later bytes are read: a sequence cut off by the end of the text, such as
  // a lone C3, is invalid and must not be read past the view.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// kQuote is the only difference between the two formats: a label value stands between quotes and
// must escape them, a HELP text runs to the end of its line and keeps them.
template <bool kQuote>
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (kQuote && c == '"') {
      out += "\\\"";
    } else {
      const size_t length = sequenceLength(text, at);
      if (length == 0) {
        // Advances by one byte only, so a good character after a bad byte survives: C3 41 becomes
        // U+FFFD and then "A".
        out += kReplacement;
        ++at;
        continue;
      }
      out.append(text.data() + at, length);
      at += length;
      continue;
    }
    ++at;
  }
  return out;
}

bool nameCharacter(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':') return true;
  return !first && c >= '0' && c <= '9';
}

void appendNumber(std::string& out, uint64_t value) {
  // The largest uint64_t has 20 digits. std::to_chars writes no terminating zero, so the length
  // comes from the returned pointer.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<size_t>(result.ptr - digits));
}

}  // namespace

std::string escapeLabelValue(std::string_view value) { return escaped<true>(value); }

std::string escapeHelpText(std::string_view text) { return escaped<false>(text); }

bool isMetricName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!nameCharacter(name[i], i == 0)) return false;
  }
  return true;
}

std::string formatSampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Below 2^53 every whole double is exact and fits int64_t, so the cast loses nothing; larger
  // values take the precision loop below.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    return std::string(digits, static_cast<size_t>(result.ptr - digits));
  }
  // Seventeen significant digits always read back as the same double;
  // fewer are tried first so that 0.1 stays 0.1.
  char text[32];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

void ExpositionWriter::family(std::string_view name, MetricType type, std::string_view help) {
  out_ += "# HELP ";
  out_ += name;
  out_ += ' ';
  out_ += escapeHelpText(help);
  out_ += "\n# TYPE ";
  out_ += name;
  out_ += type == MetricType::counter ? " counter\n" : " gauge\n";
}

// With `escape` false the values are copied as they are, so sampleEscaped relies on its caller
// having run escapeLabelValue. An empty list writes no braces at all.
void ExpositionWriter::labels(std::initializer_list<MetricLabel> labels, bool escape) {
  if (labels.size() == 0) return;
  out_ += '{';
  bool first = true;
  for (const MetricLabel& label : labels) {
    if (!first) out_ += ',';
    first = false;
    out_ += label.name;
    out_ += "=\"";
    if (escape) {
      out_ += escapeLabelValue(label.value);
    } else {
      out_ += label.value;
    }
    out_ += '"';
  }
  out_ += '}';
}

void ExpositionWriter::sample(std::string_view name, std::initializer_list<MetricLabel> labelList, uint64_t value) {
  out_ += name;
  labels(labelList, true);
  out_ += ' ';
  appendNumber(out_, value);
  out_ += '\n';
}

void ExpositionWriter::sample(std::string_view name, std::initializer_list<MetricLabel> labelList, double value) {
  out_ += name;
  labels(labelList, true);
  out_ += ' ';
  out_ += formatSampleValue(value);
  out_ += '\n';
}

void ExpositionWriter::sampleEscaped(std::string_view name, std::initializer_list<MetricLabel> escapedLabels,
                                     uint64_t value) {
  out_ += name;
  labels(escapedLabels, false);
  out_ += ' ';
  appendNumber(out_, value);
  out_ += '\n';
}

}  // namespace netflowhost
