/*
 * Converts text between UTF-16, UTF-8 and the locale's 8-bit character set. The locale conversions
 * run through iconv, open a descriptor for each call and replace what will not convert, so one bad
 * character does not lose the rest. The UTF-8 pair is coded by hand and ignores the locale;
 * FromLocal8Bit falls back on it when iconv cannot be opened. nl_langinfo reports the "C" locale's
 * set until the program has called setlocale.
 */
#include "ShortString.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace zd {
namespace {

// Owns one iconv descriptor for the length of a single conversion.
class Converter {
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    // iconv_open reports failure as -1 rather than null, so a null test would miss it.
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

const char *localCharset()
{
    const char *cs = nl_langinfo(CODESET);
    // This is the name glibc gives plain ASCII.
    return (cs && *cs) ? cs : "ANSI_X3.4-1968";
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string ShortString(std::string_view bytes)
{
    return std::string(bytes.substr(0, kShortStringMax));
}

std::optional<std::string> ToLocal8Bit(std::u16string_view wide)
{
    Converter conv(localCharset(), "UTF-16LE");
    if (!conv.ok())
        return std::nullopt;
    std::string out;
    out.reserve(wide.size());
    std::size_t i = 0;
    char buffer[64];
    while (i < wide.size()) {
        // Convert one character (one or two code units) at a time so a
        // character the target set lacks can be replaced on its own.
        const std::size_t units = (isHighSurrogate(wide[i]) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1])) ? 2 : 1;
        char in[4];
        // The low byte goes first on every host, as UTF-16LE demands: U+20AC is passed as AC 20.
        for (std::size_t k = 0; k < units; ++k) {
            in[2 * k] = static_cast<char>(wide[i + k] & 0xFF);
            in[2 * k + 1] = static_cast<char>(wide[i + k] >> 8);
        }
        char *inPtr = in;
        std::size_t inLeft = units * 2;
        char *outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // An unpaired surrogate is passed alone, which iconv refuses, so it also ends as '?'.
        if (iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // Null arguments return the descriptor to its initial state, so a failure does not
            // affect the next character.
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
        } else {
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        }
        i += units;
    }
    return out;
}

std::string ShortStringFromWide(std::u16string_view wide)
{
    // The first cut bounds the work, the second the result: 255 times U+00E9 in a UTF-8 locale
    // gives 510 bytes, of which 255 stay, the last a lone lead byte.
    const auto converted = ToLocal8Bit(wide.substr(0, kShortStringMax));
    return converted ? ShortString(*converted) : std::string();
}

std::u16string FromLocal8Bit(std::string_view bytes)
{
    Converter conv("UTF-16LE", localCharset());
    if (!conv.ok())
        return Utf8ToUtf16(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    char *inPtr = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char *outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        for (char *p = buffer; p + 1 < outPtr; p += 2)
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
        // E2BIG only means that the buffer is full: iconv has moved inPtr past what it converted,
        // and the next pass goes on from there.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or incomplete sequence: replace one byte and go on.
            out.push_back(u'\uFFFD');
            // Stepping over a byte guarantees progress; without it the loop would meet the same
            // error for ever.
            ++inPtr;
            --inLeft;
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c = byte(i);
        char32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        }
        // len is still 0 for a stray continuation byte and for C0, C1 and F5 to FF, which no valid
        // sequence starts with. The length test comes first so that the loop below stays inside s.
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so a valid character right after a broken sequence
            // survives: E2 82 41 gives U+FFFD twice, then 'A'.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view w)
{
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        if (isHighSurrogate(w[i]) && i + 1 < w.size() && isLowSurrogate(w[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(w[i]) || isLowSurrogate(w[i])) {
            // A surrogate without its partner has no valid UTF-8 form, so it is written as EF BF
            // BD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace zd
