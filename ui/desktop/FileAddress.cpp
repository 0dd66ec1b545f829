/*
 * Turns one argument into a local path or a refusal, working on bytes so that no text decoding can
 * alter a name. Anything without the file: scheme passes through unchanged; an address loses its
 * query or fragment, then its authority, and only then has its escapes decoded. Each failure
 * leaves at once through Refused(), with an empty path.
 */
#include "ui/desktop/FileAddress.h"

#include <algorithm>
#include <cctype>

namespace zd::desktop {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // std::tolower is undefined for negative values, which a plain char above 127 can
               // be, hence the casts.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

LocalFile Refused(std::string_view argument, const char *why)
{
    return LocalFile{std::string(), std::string(argument) + ": " + why};
}

} // namespace

bool IsFileAddress(std::string_view argument)
{
    return StartsWithNoCase(argument, "file:");
}

LocalFile LocalPathOf(std::string_view argument)
{
    if (!IsFileAddress(argument))
        return LocalFile{std::string(argument), std::string()};

    std::string_view rest = argument.substr(5);
    // Cutting before decoding keeps an escaped %3F or %23 in the path as a literal '?' or '#'.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        // The authority: empty or localhost is this machine; a file on another
        // one would need a network client the player does not have.
        const std::size_t slash = rest.find('/', 2);
        // For "//localhost/p" the slash is at 11, so the host is the 9 characters from 2.
        const std::string_view host = rest.substr(2, slash == std::string_view::npos ? rest.npos : slash - 2);
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return Refused(argument, "names a file on another machine; only local files can be played");
        if (slash == std::string_view::npos)
            return Refused(argument, "names no file");
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return Refused(argument, "is not a file address with an absolute path");

    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the text: a trailing "%4" yields -1 and is refused.
        const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return Refused(argument, "holds a broken %-escape");
        // "%20" gives 2 * 16 + 0 = 32, a space.
        const char byte = static_cast<char>(high * 16 + low);
        // No path holds a zero byte; one here would cut the name short.
        if (byte == '\0')
            return Refused(argument, "holds an escaped zero byte");
        path += byte;
        i += 2;
    }
    return LocalFile{std::move(path), std::string()};
}

} // namespace zd::desktop
