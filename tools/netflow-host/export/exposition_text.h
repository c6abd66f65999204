// The Prometheus text exposition format (version 0.0.4): metric families
// with their HELP and TYPE lines, samples with escaped label values.
// Every text written is UTF-8: a byte sequence that is not (an executable
// path may hold any bytes) has each bad byte replaced by U+FFFD, because
// a scraper refuses a whole exposition over one invalid label value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace netflowhost {

enum class MetricType { counter, gauge };

struct MetricLabel {
  std::string_view name;   // [a-zA-Z_][a-zA-Z0-9_]*, never escaped
  std::string_view value;  // any bytes; escaped here
};

// A label value as the format writes it between its quotes: backslash,
// double quote and line feed escaped (\\, \", \n), invalid UTF-8 replaced.
std::string escapeLabelValue(std::string_view value);
// A HELP text: backslash and line feed escaped, invalid UTF-8 replaced.
std::string escapeHelpText(std::string_view text);
// Whether `name` may name a metric ([a-zA-Z_:][a-zA-Z0-9_:]*).
bool isMetricName(std::string_view name);

// Builds one exposition. Families are written in the order begun; every
// sample of a family follows its family line, as the format requires.
class ExpositionWriter {
 public:
  // HELP and TYPE of the family `name`; its samples follow.
  void family(std::string_view name, MetricType type, std::string_view help);
  void sample(std::string_view name, std::initializer_list<MetricLabel> labels, uint64_t value);
  void sample(std::string_view name, std::initializer_list<MetricLabel> labels, double value);
  // The same with label values escaped already (escapeLabelValue), for a
  // value written in many samples.
  void sampleEscaped(std::string_view name, std::initializer_list<MetricLabel> escapedLabels, uint64_t value);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void labels(std::initializer_list<MetricLabel> labels, bool escape);
  std::string out_;
};

// A value as the format writes it: integers in full, others in the
// shortest text that reads back as the same double, "+Inf", "-Inf", "NaN".
std::string formatSampleValue(double value);

// The media type of the format.
inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace netflowhost
