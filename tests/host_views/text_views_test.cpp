// The report's text and CSV forms and the buckets of its trend, on reports
// built in the test. Runs with TZ set by CTest (UTC+08:00, no daylight
// saving), so local edges are fixed.
#include <gtest/gtest.h>

#include <sstream>

#include "output/csv.h"
#include "output/text_format.h"
#include "report/report_csv.h"
#include "report/report_text.h"
#include "report/trend_layout.h"

namespace {

using namespace netflowhost;

// Times and spans are in milliseconds, as the report holds them.
constexpr uint64_t kHour = 3600000;
constexpr uint64_t kDay = 24 * kHour;
// 2025-12-22 08:00:00 local, 00:00 UTC.
constexpr uint64_t kMorning = 1766361600000;
// 2025-12-23 00:00:00 local.
constexpr uint64_t kLocalMidnight = kMorning + 16 * kHour;

// Only the line feed is removed, so a CSV row keeps its carriage return at the end, which the CSV
// test below relies on. A final line feed does not add an empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The width is counted in terminal columns, not in bytes or characters.
struct FitCase {
  const char* text;
  size_t width;
  const char* fitted;
};

class TextFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(TextFit, CutTextEndsWithAnEllipsis) {
  const FitCase& c = GetParam();
  const std::string fitted = fitText(c.text, c.width);
  EXPECT_EQ(fitted, c.fitted);
  // Checked apart from the text, so that an expected value in the table that is itself too wide
  // fails as well.
  EXPECT_LE(displayWidth(fitted), c.width);
}

// The ellipsis takes one of the columns: "Browser" at 6 keeps five letters. For "ab cd" at 4,
// three columns remain, and the blank that would come before the mark is dropped. Five wide
// characters need ten columns; at 9, four of them and the mark fit exactly, while at 8 only three
// fit and the result is seven columns wide.
INSTANTIATE_TEST_SUITE_P(Table, TextFit,
                         ::testing::Values(FitCase{"Browser", 24, "Browser"}, FitCase{"Browser", 7, "Browser"},
                                           FitCase{"Browser", 6, "Brows…"}, FitCase{"ab cd", 4, "ab…"},
                                           // Wide characters take two columns; one left over stays blank.
                                           FitCase{"网络浏览器", 10, "网络浏览器"}, FitCase{"网络浏览器", 9, "网络浏览…"},
                                           FitCase{"网络浏览器", 8, "网络浏…"}));

struct ListCase {
  const char* ports;
  size_t width;
  const char* fitted;
};

class PortList : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortList, CutListSaysHowManyAreLeftOut) {
  const ListCase& c = GetParam();
  EXPECT_EQ(fitList(c.ports, '/', c.width), c.fitted);
  EXPECT_LE(displayWidth(fitList(c.ports, '/', c.width)), c.width);
}

// The number after the plus counts the entries left out, and its own columns count towards the
// width. "443/80+3" fills 8 columns exactly. With ten ports at width 17, two and "+8" take 13
// columns, but three and "+7" would take 19. When even the first entry is too wide, as with nine
// digits at width 8, just the count is left.
INSTANTIATE_TEST_SUITE_P(
    Table, PortList,
    ::testing::Values(ListCase{"443", 8, "443"}, ListCase{"443/80", 8, "443/80"},
                      ListCase{"443/80/8080/8443/9000", 8, "443/80+3"},
                      ListCase{"10001/10002/10003/10004/10005/10006/10007/10008/10009/10010", 8, "10001+9"},
                      ListCase{"10001/10002/10003/10004/10005/10006/10007/10008/10009/10010", 17, "10001/10002+8"},
                      ListCase{"123456789/2", 8, "+2"}));

struct EscapeCase {
  const char* name;
  std::string raw;
  std::string shown;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class TerminalText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalText, ControlsShowAsEscapes) {
  const std::string shown = terminalText(GetParam().raw);
  EXPECT_EQ(shown, GetParam().shown);
  // This looks at single bytes, so it covers the C0 controls and DEL; bytes of 0x80 and above must
  // pass, as they make up the Chinese text. The C1 and bidi controls are covered by the expected
  // strings alone.
  for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalText,
    ::testing::Values(EscapeCase{"Plain", "Browser 浏览器", "Browser 浏览器"},
                      EscapeCase{"ColourAndBell", "a\x1b[31mRED\x1b[0m\a", "a\\e[31mRED\\e[0m\\a"},
                      EscapeCase{"LineBreaks", "a\r\nb\tc", "a\\r\\nb\\tc"},
                      EscapeCase{"OtherC0AndDel", std::string("a\x01\x7f", 3) + std::string(1, '\0') + "z",
                                 "a\\x01\\x7f\\0z"},
                      // U+009B, the one-character control sequence introducer.
                      EscapeCase{"C1", "a\xc2\x9b" "31m", "a\\u009b31m"},
                      // U+202E turns the rest of the line around.
                      EscapeCase{"BidiOverride", "abc\xe2\x80\xae" "fdp.exe", "abc\\u202efdp.exe"},
                      EscapeCase{"BidiIsolate", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
                      EscapeCase{"LoneContinuationByte", "a\x9b" "b", "a\\x9bb"},
                      EscapeCase{"OverlongSlash", "a\xc0\xaf", "a\\xc0\\xaf"},
                      EscapeCase{"CutSequence", "a\xe6\xb5", "a\\xe6\\xb5"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Two units are shown and the rest is cut, not rounded: 1200999000 ms is 13 days, 21 hours and
// over 36 minutes, and reads "13 d 21 h". The smaller unit is padded to two digits in hours and
// minutes, as in "05 min".
TEST(TextDuration, DaysReadAsDaysAndHours) {
  EXPECT_EQ(formatDuration(80000), "1 min 20 s");
  EXPECT_EQ(formatDuration(1200999000), "13 d 21 h");
  EXPECT_EQ(formatDuration(3 * kHour + 5 * 60000), "3 h 05 min");
  EXPECT_EQ(formatDuration(999 * kDay + 23 * kHour), "999 d 23 h");
}

struct CsvCase {
  const char* name;
  std::string text;
  std::string field;
};

void PrintTo(const CsvCase& c, std::ostream* out) { *out << c.name; }

class CsvText : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvText, FormulaStartsAreNeutralised) { EXPECT_EQ(csvField(GetParam().text), GetParam().field); }

// A text that begins with an equals sign, plus, minus, at sign, tab or carriage return gets an
// apostrophe in front and is quoted even when it holds no comma. The same characters further in
// change nothing, as in "a=b". Quotes inside a quoted field are doubled, so the apostrophe goes
// inside the outer quotes and before the doubling shows.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvText,
    ::testing::Values(CsvCase{"Plain", "Browser", "Browser"}, CsvCase{"Comma", "a,b", "\"a,b\""},
                      CsvCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
                      CsvCase{"Equals", "=HYPERLINK(\"http://x.example\",\"y\")",
                              "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\""},
                      CsvCase{"Plus", "+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
                      CsvCase{"Minus", "-2+3", "\"'-2+3\""}, CsvCase{"At", "@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
                      CsvCase{"Tab", "\t=1", "\"'\t=1\""}, CsvCase{"CarriageReturn", "\r=1", "\"'\r=1\""},
                      CsvCase{"InsideIsFine", "a=b", "a=b"}, CsvCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

// The kind of cell decides, not its characters: -5 as a number is written bare, while the text
// "-5" is treated like any other text with a leading minus. The same holds for JSON values, so a
// number must not be turned into a string before it reaches csvValue().
TEST(CsvFigures, NumbersWeWriteStayNumbers) {
  EXPECT_EQ(csvField(CsvCell::number(int64_t{-2048})), "-2048");
  EXPECT_EQ(csvRow({"-x", CsvCell::number(int64_t{-1}), CsvCell::figure("true")}), "\"'-x\",-1,true\r\n");
  EXPECT_EQ(csvField(csvValue(nlohmann::json(-5))), "-5");
  EXPECT_EQ(csvField(csvValue(nlohmann::json("-5"))), "\"'-5\"");
}

// The widest values a row can hold.
Report widestReport() {
  // The tests below share this report and copy their changes into it, so a new value here can
  // shift their expected strings. The user and the second remote name carry terminal control
  // sequences, and the id starts like a formula, so one report serves both the text and the CSV
  // checks.
  Report report;
  report.user = "user\x1b]0;title\a";
  report.start = kMorning;
  report.end = kMorning + 7 * kDay;
  report.bucketSize = BucketSize::Day;
  AppLine app;
  app.id = "=HYPERLINK(\"http://x.example\")";
  app.name = "网络浏览器网络浏览器网络浏览器网络浏览器";  // 40 columns
  app.summary.send_flow = 1125899906842624 - 1;          // just under 1 PiB: 1024.0 TiB
  app.summary.recv_flow = 1099511627776ull * 1000;        // 1000.0 TiB
  app.summary.duration = 999 * kDay + 23 * kHour;
  app.summary.count = 999999;
  app.summary.pass = 99999;
  app.summary.block = 99999;
  app.summary.app_inc = -1099511627776ll * 900;
  app.summary.data_inc = 1099511627776ll * 900;
  app.unmerged.rows = 1;
  app.trendFromMerges = true;
  DomainLine wide;
  wide.domain = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
  wide.zones = {"United States", "日本"};
  wide.summary.ports = "10001/10002/10003/10004/10005/10006/10007/10008/10009/10010";
  wide.summary.send_flow = 1099511627776ull * 1023;
  wide.summary.recv_flow = 1099511627776ull * 1023;
  wide.summary.count = 99999;
  wide.summary.duration = 999 * kDay;
  DomainLine ringing;
  ringing.domain = "a\x1b[31mRED\x1b[0m\a";
  ringing.summary.ports = "443";
  app.domains = {wide, ringing};
  // Seven buckets of a day each, starting at 08:00 and not at local midnight, with flows from 0 to
  // 6000 bytes. The first is the only empty one.
  for (uint64_t d = 0; d < 7; ++d) app.trend.push_back({kMorning + d * kDay, kMorning + (d + 1) * kDay, d * 1000});
  report.apps = {app};
  return report;
}

TEST(TextReport, WidestValuesStayWithinEightyColumnsAndApart) {
  std::ostringstream out;
  printReport(out, widestReport(), TextOptions{});
  const std::string text = out.str();
  for (const std::string& line : lines(text)) {
    // Wide characters count twice here, so a line's length in bytes would be the wrong measure.
    EXPECT_LE(displayWidth(line), 80u) << line;
  }
  // Nothing reaches the terminal raw.
  for (unsigned char c : text) {
    if (c != '\n') {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << static_cast<int>(c);
    }
  }
  EXPECT_NE(text.find("user\\e]0;title\\a"), std::string::npos) << text;
  EXPECT_NE(text.find("a\\e[31mRED\\e[0m\\a"), std::string::npos) << text;

  const auto all = lines(text);
  // Returns the first line that holds the part. A miss is recorded as a failure without leaving
  // the test, and the empty string lets the checks after it run and report too.
  const auto lineWith = [&](const std::string& part) {
    for (const std::string& line : all) {
      if (line.find(part) != std::string::npos) return line;
    }
    ADD_FAILURE() << "no line holds " << part << "\n" << text;
    return std::string();
  };
  // The application's row: the name cut with a mark, then every figure
  // with a blank before it.
  const std::string row = lineWith("网络浏览器网络浏览器网");
  // Searching backwards from position 0 can only match at the start of the line, so this tests a
  // prefix. Eleven of the twenty wide characters and the mark take 23 columns.
  EXPECT_EQ(row.rfind("网络浏览器网络浏览器网…", 0), 0u) << row;
  // The blank at the start of each figure is part of the check: columns that run into each other
  // would still hold the digits but not the gap.
  for (const char* figure : {" 1024.0 TiB", " 1000.0 TiB", " 999999", " 999 d 23 h", " 99999 99999 +"}) {
    EXPECT_NE(row.find(figure), std::string::npos) << figure << " in " << row;
  }
  // The address whole, on a line of its own; its figures below it.
  EXPECT_EQ(lineWith("2001:0db8:85a3:0000:0000:8a2e:0370:7334"), "  2001:0db8:85a3:0000:0000:8a2e:0370:7334");
  // The shortened port list picks out the line of figures, because the address is too long to
  // share it. The zone is cut on that line too, so the search cannot go by its full name.
  const std::string figures = lineWith("10001+9");
  for (const char* figure : {" United State…", " 10001+9", " 1023.0 TiB 1023.0 TiB", " 99999", " 999 d 00 h"}) {
    EXPECT_NE(figures.find(figure), std::string::npos) << figure << " in " << figures;
  }
  EXPECT_NE(lineWith("install ").find("install -900.0 TiB, data +900.0 TiB"), std::string::npos);
  EXPECT_NE(lineWith("id ").find("id =HYPERLINK("), std::string::npos);
}

TEST(TextReport, MarksAndFootnotesOfEveryView) {
  Report report = widestReport();
  // Measured from zero, the growth is the size itself: 4300000 bytes print as 4.1 MiB with a star
  // in place of the plus sign, and the star needs its footnote.
  report.apps[0].sizesFromZero = true;
  report.apps[0].summary.app_inc = 4300000;
  std::ostringstream out;
  printReport(out, report, TextOptions{});
  EXPECT_NE(out.str().find("install 4.1 MiB*"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("* No size was measured before the range"), std::string::npos);
  EXPECT_NE(out.str().find("+ The totals include detail not merged"), std::string::npos);
}

TEST(TextTrend, EmptyBucketsInARowShareALine) {
  Report report = widestReport();
  auto& trend = report.apps[0].trend;
  // With traffic in the sixth bucket alone, the five empty days from 12-22 to 12-26 fold into one
  // line that names the day traffic starts again. That day has the largest flow and so the full
  // bar. The single empty day after it keeps an ordinary line with "0 B".
  for (auto& b : trend) b.flow = 0;
  trend[5].flow = 2048;
  std::ostringstream out;
  printReport(out, report, TextOptions{});
  const std::string text = out.str();
  EXPECT_NE(text.find("    12-22 │· no traffic until 12-27\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    12-27 │██████████████████████████████ 2.0 KiB\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    12-28 │                               0 B\n"), std::string::npos) << text;
}

TEST(ReportCsv, CarriesTheUserAndTheRangeAndNeutralisesTexts) {
  const std::string csv = reportCsv(widestReport());
  const auto rows = lines(csv);
  ASSERT_EQ(rows.size(), 4u);  // the header, the application, its two remote names
  EXPECT_NE(rows[0].find(",user,range_start,range_end,names\r"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[1].rfind("app,\"'=HYPERLINK(\"\"http://x.example\"\")\",", 0), 0u) << rows[1];
  // The row is compared from its end, so that columns added earlier do not matter. The user's text
  // does not begin like a formula and is expected unchanged, control characters included, unlike
  // in the text report. The carriage return is there because lines() removes just the line feed.
  const std::string tail = ",user\x1b]0;title\a," + std::to_string(kMorning) + "," +
                           std::to_string(kMorning + 7 * kDay) + ",\r";  // the peers have no names
  // The sizes are 900 TiB in bytes; the negative one stays a bare number, without apostrophe or
  // quotes.
  EXPECT_NE(rows[1].find(",-989560464998400,989560464998400,false,"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[1].substr(rows[1].size() - tail.size()), tail) << rows[1];
  EXPECT_EQ(rows[3].substr(rows[3].size() - tail.size()), tail) << rows[3];
  // The rows of the remote names repeat the application's id, so it has to be neutralised there as
  // well.
  EXPECT_EQ(rows[3].rfind("domain,\"'=HYPERLINK(", 0), 0u) << rows[3];
}

struct SizeCase {
  uint64_t span;
  BucketSize size;
};

class TrendBuckets : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TrendBuckets, FinestSizeThatAPersonCanRead) {
  EXPECT_EQ(bucketSizeFor(kMorning, kMorning + GetParam().span), GetParam().size) << GetParam().span;
}

// The table pins where one size gives way to the next. 59 seconds still show as seconds, but an
// hour moves on from minutes to twelve buckets of five minutes. Twelve hours make 48 quarter
// hours, and two days 48 hours. 59 days still use whole days, while 90 days have too many and fall
// back to even buckets.
INSTANTIATE_TEST_SUITE_P(Table, TrendBuckets,
                         ::testing::Values(SizeCase{1000, BucketSize::Second}, SizeCase{59000, BucketSize::Second},
                                           SizeCase{5 * 60000, BucketSize::TenSeconds},
                                           SizeCase{30 * 60000, BucketSize::Minute},
                                           SizeCase{kHour, BucketSize::FiveMinutes},
                                           SizeCase{12 * kHour, BucketSize::FifteenMinutes},
                                           SizeCase{kDay, BucketSize::Hour}, SizeCase{2 * kDay, BucketSize::Hour},
                                           SizeCase{7 * kDay, BucketSize::Day}, SizeCase{59 * kDay, BucketSize::Day},
                                           SizeCase{90 * kDay, BucketSize::Even}));

TEST(TrendBuckets, EdgesLieOnTheLocalClockAndCoverTheRange) {
  // A day from 08:00:00.250 local: the first bucket ends at 09:00, the last
  // begins at 08:00 the next day.
  const uint64_t start = kMorning + 250;
  // Neighbouring edges bound one bucket, so there is one edge more than there are buckets. Here
  // the start, the 24 full hours from 09:00 to 08:00 and the end make 26 edges and 25 buckets, the
  // last of them 250 ms long.
  const TrendLayout hours = trendLayout(start, start + kDay, BucketSize::Hour);
  ASSERT_EQ(hours.edges.size(), 26u);
  EXPECT_EQ(hours.edges.front(), start);
  EXPECT_EQ(hours.edges[1], kMorning + kHour);
  EXPECT_EQ(hours.edges[24], kMorning + kDay);
  EXPECT_EQ(hours.edges.back(), start + kDay);
  // Days end at local midnight, 16:00 UTC in this zone.
  const TrendLayout days = trendLayout(kMorning, kMorning + 7 * kDay, BucketSize::Day);
  // Seven days from 08:00 cross seven midnights, which with the two ends make nine edges; the
  // first and last buckets are partial days.
  ASSERT_EQ(days.edges.size(), 9u);
  EXPECT_EQ(days.edges[1], kLocalMidnight);
  EXPECT_EQ(days.edges[7], kLocalMidnight + 6 * kDay);
  // A range without aligned edges inside it is one bucket; an empty one none.
  EXPECT_EQ(trendLayout(kMorning + 10, kMorning + 20, BucketSize::Hour).edges,
            (std::vector<uint64_t>{kMorning + 10, kMorning + 20}));
  // An empty range gives no edges at all, not two equal ones, so code that takes the first edge
  // must check for this.
  EXPECT_TRUE(trendLayout(kMorning, kMorning, BucketSize::Hour).edges.empty());
  // Even buckets when nothing else keeps the count low.
  const TrendLayout even = trendLayout(0, 90 * kDay, BucketSize::Even);
  EXPECT_EQ(even.edges.size(), kMostBuckets + 1);
}

}  // namespace
