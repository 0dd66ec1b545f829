#pragma once
// Short strings: at most 255 bytes of 8-bit text in the locale's character set.
// Wide text is UTF-16. Conversions between the two go through the character set
// of the current locale (LC_CTYPE); a character that set cannot represent
// becomes '?'.

#include <optional>
#include <string>
#include <string_view>

namespace zd {

inline constexpr std::size_t kShortStringMax = 255;

// 8-bit text cut to its first 255 bytes.
std::string ShortString(std::string_view bytes);

// Wide text to a short string: its first 255 UTF-16 code units converted to the
// locale's 8-bit text, then cut to 255 bytes (which may split a multi-byte
// character). Empty when the conversion fails outright.
std::string ShortStringFromWide(std::u16string_view wide);

// Whole-text conversions between UTF-16 and the locale's 8-bit text.
// ToLocal8Bit returns nullopt when the text cannot be converted at all.
std::optional<std::string> ToLocal8Bit(std::u16string_view wide);
std::u16string FromLocal8Bit(std::string_view bytes);

// UTF-8 <-> UTF-16, used for files that are UTF-8 whatever the locale.
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

} // namespace zd
