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

// The separator between path components: '\' on Windows, '/' elsewhere.
#if defined(_WIN32)
inline constexpr wchar kPathSeparator = L'\\';
#else
inline constexpr wchar kPathSeparator = u'/';
#endif

}  // namespace os
}  // namespace ym
