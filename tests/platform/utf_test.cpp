#include <gtest/gtest.h>

#include "ym/platform/text.h"

namespace ym::os {
namespace {

struct Utf8Case {
  std::string utf8;
  wstring utf16;
};

const wstring kFffd(1, wchar(0xFFFD));

TEST(FromUtf8, DecodesValidTextAndReplacesEachMaximalBadSubpart) {
  const Utf8Case cases[] = {
      {"", YM_W("")},
      {"plain ascii", YM_W("plain ascii")},
      {std::string("a\0b", 3), wstring(YM_W("a\0b"), 3)},
      {"\xC3\xA9", YM_W("\u00E9")},
      {"\xE2\x82\xAC", YM_W("\u20AC")},
      {"\xF0\x9F\x98\x80", YM_W("\U0001F600")},        // 4 bytes: a surrogate pair
      {"\xF4\x8F\xBF\xBF", YM_W("\U0010FFFF")},        // the last code point
      {"\xFF", kFffd},                            // never a UTF-8 byte
      {"\x80" "a", kFffd + YM_W("a")},                 // lone continuation byte
      {"\xC0\xAF", kFffd + kFffd},                // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},    // overlong, three bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},    // an encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xE2\x82", kFffd},                        // cut short at the end
      {"\xE2\x82" "A", kFffd + YM_W("A")},             // cut short by ASCII
      {"a\xF0\x9F\x98", YM_W("a") + kFffd},            // 3 of 4 bytes
      {"\xF0\x9F\x98\xC3\xA9", kFffd + YM_W("\u00E9")},  // the breaking byte starts anew
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fromUtf8(c.utf8), c.utf16) << "input bytes: " << ::testing::PrintToString(c.utf8);
  }
}

TEST(ToUtf8, EncodesPairsAndReplacesUnpairedSurrogates) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"", YM_W("")},
      {"ascii", YM_W("ascii")},
      {"\xC3\xA9\xE2\x82\xAC", YM_W("\u00E9\u20AC")},
      {"\xF0\x9F\x98\x80", YM_W("\U0001F600")},
      {fffd, wstring(1, wchar(0xD800))},                  // lone high
      {fffd, wstring(1, wchar(0xDC00))},                  // lone low
      {fffd + "a", wstring{wchar(0xD83D), YM_W('a')}},         // high, then no low
      {fffd + fffd, wstring{wchar(0xDE00), wchar(0xD83D)}},  // reversed pair
      {"x" + fffd, wstring{YM_W('x'), wchar(0xDBFF)}},         // high at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toUtf8(c.utf16), c.utf8) << "expected bytes: " << ::testing::PrintToString(c.utf8);
  }
}

TEST(Utf, EveryScalarValueRoundTrips) {
  std::string utf8;
  for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    wstring one;
    if (cp < 0x10000) {
      one.push_back(static_cast<wchar>(cp));
    } else {
      one.push_back(static_cast<wchar>(0xD800 + ((cp - 0x10000) >> 10)));
      one.push_back(static_cast<wchar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    ASSERT_EQ(fromUtf8(toUtf8(one)), one) << "code point " << static_cast<uint32_t>(cp);
  }
}

}  // namespace
}  // namespace ym::os
