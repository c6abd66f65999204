#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Bytes of any kind name a folder entry, each different text its own: a
// byte outside well-formed UTF-8, and a character the OS allows in no name,
// stands for itself as U+F000 + its value.
TEST(EntryName, AnyBytesNameAnEntryOfTheirOwn) {
  const bool windows = kPathSeparator == '\\';
  struct Case {
    std::string bytes;
    wstring name;
  };
  const Case cases[] = {
      {"plain", YM_W("plain")},
      {"q8Zy+3kP=", YM_W("q8Zy+3kP=")},
      {"\xC3\xA9t\xC3\xA9", wstring{0xE9, 't', 0xE9}},
      {"\xF0\x9F\x98\x80", wstring{0xD83D, 0xDE00}},
      {"S\xFF", wstring{'S', 0xF0FF}},
      {"\xC0\xAF", wstring{0xF0C0, 0xF0AF}},                 // an overlong '/' is no separator
      {"\xED\xA0\x80", wstring{0xF0ED, 0xF0A0, 0xF080}},      // an encoded surrogate
      {"a\xE2\x82", wstring{'a', 0xF0E2, 0xF082}},            // cut short
      {"a:b", windows ? wstring{'a', 0xF03A, 'b'} : wstring(YM_W("a:b"))},
      {"a*?\"<>|\x01", windows ? wstring{'a', 0xF02A, 0xF03F, 0xF022, 0xF03C, 0xF03E, 0xF07C, 0xF001}
                               : wstring{'a', '*', '?', '"', '<', '>', '|', 1}},
  };
  for (const Case& c : cases) {
    wstring name;
    ASSERT_TRUE(entryNameFromBytes(c.bytes, name)) << c.bytes;
    EXPECT_EQ(name, c.name) << c.bytes;
  }
  // Dots alone are a name of their own where the system keeps them.
  wstring dots;
  EXPECT_EQ(entryNameFromBytes("...", dots), !windows);
  // Texts that differ in their bytes get names that differ.
  const std::string texts[] = {"S\xFF", "S\xFE", "S\xEF\xBF\xBD", "S?", "S\xC3\xBF", "S"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      if (a == b) continue;
      wstring na, nb;
      ASSERT_TRUE(entryNameFromBytes(a, na) && entryNameFromBytes(b, nb));
      EXPECT_NE(na, nb) << a << " and " << b;
    }
  }
}

TEST(EntryName, WhatCannotBeOneEntryIsRefused) {
  const bool windows = kPathSeparator == '\\';
  std::vector<std::string> refused = {"", ".", "..", "a/b", "/", std::string("a\0b", 3)};
  if (windows) {
    for (const char* more : {"a\\b", "...", " ", ". .", "\\"}) refused.push_back(more);
  }
  for (const std::string& bytes : refused) {
    wstring name = YM_W("left");
    EXPECT_FALSE(entryNameFromBytes(bytes, name)) << bytes;
  }
  wstring name;
  EXPECT_EQ(entryNameFromBytes("a\\b", name), !windows);
}

}  // namespace
}  // namespace ym::os
