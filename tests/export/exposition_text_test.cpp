// The exposition's text as the format defines it: escapes, values, and the
// bound on applications with series of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "export/exposition_text.h"
#include "export/traffic_counters.h"

namespace netflowhost {
namespace {

TEST(ExpositionEscapes, LabelValuesAndHelpTextsEscapeWhatTheFormatSays) {
  struct Case {
    const char* what;
    std::string raw;
    std::string label;  // between the quotes of a label value
    std::string help;   // in a HELP line
  };
  const Case cases[] = {
      {"plain", "firefox-esr.desktop", "firefox-esr.desktop", "firefox-esr.desktop"},
      {"backslash", "C:\\Program Files\\x.exe", "C:\\\\Program Files\\\\x.exe", "C:\\\\Program Files\\\\x.exe"},
      {"double quote", "say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
      {"line feed", "two\nlines", "two\\nlines", "two\\nlines"},
      {"carriage return and tab stay", "a\r\tb", "a\r\tb", "a\r\tb"},
      {"all at once", "\\\"\n", "\\\\\\\"\\n", "\\\\\"\\n"},
      {"UTF-8 kept", "广东 – Ünïcode ✓ 🙂", "广东 – Ünïcode ✓ 🙂", "广东 – Ünïcode ✓ 🙂"},
      {"stray continuation byte", std::string("a\x80z"), "a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz"},
      {"Latin-1 byte", std::string("caf\xE9"), "caf\xEF\xBF\xBD", "caf\xEF\xBF\xBD"},
      {"overlong slash", std::string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", std::string("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", std::string("\xF4\x90\x80\x80"), std::string(12, '\0'), std::string(12, '\0')},
      {"cut short at the end", std::string("ok\xE4\xB8"), "ok\xEF\xBF\xBD\xEF\xBF\xBD",
       "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  const std::string fourReplacements = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  for (const Case& c : cases) {
    const std::string label = c.label == std::string(12, '\0') ? fourReplacements : c.label;
    const std::string help = c.help == std::string(12, '\0') ? fourReplacements : c.help;
    EXPECT_EQ(escapeLabelValue(c.raw), label) << c.what;
    EXPECT_EQ(escapeHelpText(c.raw), help) << c.what;
  }
}

TEST(ExpositionText, FamiliesAndSamplesAreWrittenLineByLine) {
  ExpositionWriter out;
  out.family("netflow_x_total", MetricType::counter, "What x counts.\nSecond line \\ here.");
  out.sample("netflow_x_total", {{"application", "a\"b"}, {"zone", "广东"}}, uint64_t{18446744073709551615u});
  out.family("netflow_rate", MetricType::gauge, "A rate.");
  out.sample("netflow_rate", {}, 0.25);
  EXPECT_EQ(out.text(),
            "# HELP netflow_x_total What x counts.\\nSecond line \\\\ here.\n"
            "# TYPE netflow_x_total counter\n"
            "netflow_x_total{application=\"a\\\"b\",zone=\"广东\"} 18446744073709551615\n"
            "# HELP netflow_rate A rate.\n"
            "# TYPE netflow_rate gauge\n"
            "netflow_rate 0.25\n");
}

TEST(ExpositionText, ValuesReadBackAsTheSameNumber) {
  struct Case {
    double value;
    const char* text;  // null: any text that reads back as the value
  };
  const Case cases[] = {{0, "0"},
                        {42, "42"},
                        {-3, "-3"},
                        {0.1, "0.1"},
                        {1.5e-7, "1.5e-07"},
                        {1e300, "1e+300"},
                        {1.0 / 3, nullptr},
                        {9007199254740992.0, nullptr},
                        {std::numeric_limits<double>::infinity(), "+Inf"},
                        {-std::numeric_limits<double>::infinity(), "-Inf"},
                        {std::nan(""), "NaN"}};
  for (const Case& c : cases) {
    const std::string text = formatSampleValue(c.value);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    }
  }
}

TEST(ExpositionText, MetricNamesFollowTheFormatsPattern) {
  EXPECT_TRUE(isMetricName("netflow_application_sent_bytes_total"));
  EXPECT_TRUE(isMetricName("a:b_c9"));
  EXPECT_TRUE(isMetricName("_x"));
  EXPECT_FALSE(isMetricName(""));
  EXPECT_FALSE(isMetricName("9x"));
  EXPECT_FALSE(isMetricName("a-b"));
  EXPECT_FALSE(isMetricName("a b"));
}

// The value of one sample line of `text`, or -1 when there is none.
long double sampleValue(const std::string& text, const std::string& series) {
  const size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stold(text.substr(at + series.size() + 2));
}

TEST(TrafficCounters, ApplicationsBeyondTheBoundAreSummedUnderOther) {
  TrafficCounters counters(2);
  counters.add("app.a", "Deutschland", {100, 1000}, 1);
  counters.add("app.b", "", {5, 6}, 2);
  counters.add("app.c", "广东", {7, 8}, 1);
  counters.add("app.d", "广东", {10, 20}, 1);
  // A place once given is kept: "app.a" stays on its own.
  counters.add("app.a", "Deutschland", {1, 2}, 0);
  // An application named "other" never takes a place of its own.
  counters.add("other", "", {1000, 0}, 0);
  ExpositionWriter out;
  counters.write(out);
  const std::string& text = out.text();
  EXPECT_EQ(sampleValue(text, "netflow_application_sent_bytes_total{application=\"app.a\"}"), 101);
  EXPECT_EQ(sampleValue(text, "netflow_application_received_bytes_total{application=\"app.a\"}"), 1002);
  EXPECT_EQ(sampleValue(text, "netflow_application_connections_total{application=\"app.b\"}"), 2);
  EXPECT_EQ(sampleValue(text, "netflow_application_sent_bytes_total{application=\"other\"}"), 1017);
  EXPECT_EQ(sampleValue(text, "netflow_application_connections_total{application=\"other\"}"), 2);
  EXPECT_EQ(sampleValue(text, "netflow_application_sent_bytes_total{application=\"app.c\"}"), -1);
  EXPECT_EQ(sampleValue(text, "netflow_application_zone_received_bytes_total{application=\"other\",zone=\"广东\"}"),
            28);
  EXPECT_EQ(sampleValue(text, "netflow_application_zone_sent_bytes_total{application=\"app.a\",zone=\"Deutschland\"}"),
            101);
  EXPECT_NE(text.find("The first 2 applications seen have series of their own"), std::string::npos);
  EXPECT_EQ(counters.applicationsWithSeries(), 2u);
}

TEST(TrafficCounters, IdsThatReadTheSameOnceValidShareOneSeries) {
  TrafficCounters counters(10);
  counters.add(std::string("/opt/caf\xE9"), "", {1, 0}, 1);
  counters.add(std::string("/opt/caf\xE8"), "", {2, 0}, 1);
  ExpositionWriter out;
  counters.write(out);
  EXPECT_EQ(sampleValue(out.text(), "netflow_application_sent_bytes_total{application=\"/opt/caf\xEF\xBF\xBD\"}"), 3);
  EXPECT_EQ(counters.applicationsWithSeries(), 1u);
}

}  // namespace
}  // namespace netflowhost
