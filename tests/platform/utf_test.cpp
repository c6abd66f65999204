#include <gtest/gtest.h>

#include "ym/platform/text.h"

namespace ym::os {
namespace {

struct Utf8Case {
  std::string utf8;
  wstring utf16;
};

const wstring kFffd(1, char16_t(0xFFFD));

TEST(FromUtf8, DecodesValidTextAndReplacesEachMaximalBadSubpart) {
  const Utf8Case cases[] = {
      {"", u""},
      {"plain ascii", u"plain ascii"},
      {std::string("a\0b", 3), wstring(u"a\0b", 3)},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},        // 4 bytes: a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},        // the last code point
      {"\xFF", kFffd},                            // never a UTF-8 byte
      {"\x80" "a", kFffd + u"a"},                 // lone continuation byte
      {"\xC0\xAF", kFffd + kFffd},                // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},    // overlong, three bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},    // an encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xE2\x82", kFffd},                        // cut short at the end
      {"\xE2\x82" "A", kFffd + u"A"},             // cut short by ASCII
      {"a\xF0\x9F\x98", u"a" + kFffd},            // 3 of 4 bytes
      {"\xF0\x9F\x98\xC3\xA9", kFffd + u"\u00E9"},  // the breaking byte starts anew
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fromUtf8(c.utf8), c.utf16) << "input bytes: " << ::testing::PrintToString(c.utf8);
  }
}

TEST(ToUtf8, EncodesPairsAndReplacesUnpairedSurrogates) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Utf8Case cases[] = {
      {"", u""},
      {"ascii", u"ascii"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {fffd, wstring(1, char16_t(0xD800))},                  // lone high
      {fffd, wstring(1, char16_t(0xDC00))},                  // lone low
      {fffd + "a", wstring{char16_t(0xD83D), u'a'}},         // high, then no low
      {fffd + fffd, wstring{char16_t(0xDE00), char16_t(0xD83D)}},  // reversed pair
      {"x" + fffd, wstring{u'x', char16_t(0xDBFF)}},         // high at the end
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
      one.push_back(static_cast<char16_t>(cp));
    } else {
      one.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      one.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    ASSERT_EQ(fromUtf8(toUtf8(one)), one) << "code point " << static_cast<uint32_t>(cp);
  }
}

}  // namespace
}  // namespace ym::os
