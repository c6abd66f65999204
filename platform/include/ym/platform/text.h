// Wide text of the system and its one UTF-8 conversion.
//
// Paths, module names and kernel object names are UTF-16 in the product.
// `ym::wchar` is the unit type of that text: `wchar_t` on Windows (so the
// text goes straight into the W functions) and `char16_t` elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace ym {

#if defined(_WIN32)
using wchar = wchar_t;
#define YM_W(s) L##s
#else
using wchar = char16_t;
#define YM_W(s) u##s
#endif

using wstring = std::basic_string<wchar>;
using wstring_view = std::basic_string_view<wchar>;

namespace os {

// UTF-8 to UTF-16. Invalid byte sequences become U+FFFD; never throws
// anything but std::bad_alloc.
wstring fromUtf8(std::string_view text);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string toUtf8(wstring_view text);

// A name for one entry of a folder made from `bytes`, which need not be
// UTF-8: every well-formed UTF-8 sequence stands for its character, every
// other byte b for U+F000 + b, and so does every character this OS allows
// in no name (on Windows the ASCII controls and : * ? " < > |), so that
// different bytes give different names (a text that holds those private
// characters itself aside). False for what cannot be one entry of one
// folder: empty, "." or "..", a NUL or a separator ('/', on Windows '\'
// too), and on Windows a name of dots and blanks alone, which the system
// would strip to nothing.
bool entryNameFromBytes(std::string_view bytes, wstring& out);

// The separator between path components: '\' on Windows, '/' elsewhere.
#if defined(_WIN32)
inline constexpr wchar kPathSeparator = L'\\';
#else
inline constexpr wchar kPathSeparator = u'/';
#endif

}  // namespace os
}  // namespace ym
