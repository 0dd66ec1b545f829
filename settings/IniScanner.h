#pragma once
// The byte-level scanner under IniFile: splits a file into lines in one pass
// over fixed-size blocks and says what each line is (see IniFile.h for the
// syntax). Internal to the settings module.

#include "settings/IniFile.h"
#include "settings/IniFileIo.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace zd::ini {

inline bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// One line of an INI file as the scanner saw it. Offsets are absolute in the
// file so that a write can copy everything around a line untouched.
struct Line {
    enum class Kind { Blank, Comment, Section, Key, Other };
    Kind kind = Kind::Blank;
    std::uint64_t end = 0; // just past the line feed, or the end of the file
    bool terminated = false;
    bool crlf = false;
    // The trimmed name of a section or key; empty and nameTooLong set when it
    // exceeds kMaxNameBytes.
    std::string name;
    bool nameTooLong = false;
    // A key's value: trimmed, quotation marks removed, at most kMaxValueBytes.
    std::string value;
    // The trimmed value's place in the file, quotation marks included. For an
    // empty value both are just past the '='.
    std::uint64_t valueStart = 0;
    std::uint64_t valueEnd = 0;

    bool nameMatches(std::string_view wanted) const
    {
        return (kind == Kind::Section || kind == Kind::Key) && !nameTooLong && equalsIgnoringAsciiCase(name, wanted);
    }
};

// Splits a file into lines in one pass over fixed-size blocks. However long a
// line is, only the first kMaxNameBytes of its name and kMaxValueBytes of its
// value are kept; the rest is counted, not stored.
class LineScanner {
public:
    // TooLong: the file goes on past IniFile::kMaxScanBytes; every line that
    // ended within the bound was seen, the one cut by it was not.
    enum class Result { Finished, Stopped, ReadError, TooLong };

    // onLine(const Line &) returns false to stop the scan.
    template <class OnLine>
    Result scan(int fd, OnLine &&onLine)
    {
        std::string block(kBlockBytes, '\0');
        std::uint64_t offset = 0;
        bool first = true;
        resetLine();
        for (;;) {
            // One byte past the bound tells a file of exactly that size from a longer one.
            const std::uint64_t allowed = IniFile::kMaxScanBytes + 1 - offset;
            const ssize_t n = ReadSome(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), allowed)));
            if (n < 0)
                return Result::ReadError;
            if (n == 0)
                break;
            const bool tooLong = static_cast<std::uint64_t>(n) == allowed;
            std::size_t i = 0;
            if (first) {
                first = false;
                if (n >= 3 && block.compare(0, 3, "\xEF\xBB\xBF") == 0)
                    i = 3;
            }
            const std::size_t end = static_cast<std::size_t>(n) - (tooLong ? 1 : 0);
            for (; i < end; ++i) {
                if (!feed(static_cast<unsigned char>(block[i]), offset + i)) {
                    if (!onLine(m_line))
                        return Result::Stopped;
                    resetLine();
                }
            }
            if (tooLong)
                return Result::TooLong;
            offset += static_cast<std::uint64_t>(n);
        }
        if (m_lineHasBytes) {
            finishLine(offset, false);
            if (!onLine(m_line))
                return Result::Stopped;
        }
        return Result::Finished;
    }

private:
    enum class State { Start, Comment, SectionName, SectionTail, KeyName, ValueLead, Value };

    void resetLine();
    // Returns false when c ends the line, which is then complete in m_line.
    bool feed(unsigned char c, std::uint64_t offset);
    void nameByte(unsigned char c);
    void finishLine(std::uint64_t end, bool terminated);

    Line m_line;
    State m_state = State::Start;
    bool m_lineHasBytes = false;
    bool m_prevCR = false;
    bool m_nameStarted = false;
    std::uint64_t m_nameLength = 0;
    std::uint64_t m_nameTrimmed = 0;
    unsigned char m_firstValueByte = 0;
    unsigned char m_lastValueByte = 0;
};

} // namespace zd::ini
