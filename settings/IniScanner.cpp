/*
 * Sorts the lines of an INI file into kinds, one byte at a time, while keeping a bounded part of
 * each name and value. feed moves a small state machine along and calls finishLine at a line feed,
 * which settles the kind and trims what was kept. resetLine must run before the first byte of the
 * next line, since finishLine leaves the state as it is.
 */
#include "settings/IniScanner.h"

namespace zd::ini {

namespace {

// Bytes of 0x80 and above pass unchanged, so UTF-8 letters outside ASCII must match exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

void LineScanner::resetLine()
{
    // The first and last value bytes need no reset: they are read only in State::Value, and
    // entering it sets both.
    m_line = Line{};
    m_state = State::Start;
    m_lineHasBytes = false;
    m_prevCR = false;
    m_nameStarted = false;
    m_nameLength = 0;
    m_nameTrimmed = 0;
}

// Returns false once the line is complete, true while it goes on. offset is the byte's place in
// the file.
bool LineScanner::feed(unsigned char c, std::uint64_t offset)
{
    if (c == '\n') {
        finishLine(offset + 1, true);
        return false;
    }
    m_lineHasBytes = true;
    m_prevCR = c == '\r';
    switch (m_state) {
    case State::Start:
        if (isBlank(c))
            break;
        if (c == ';') {
            m_state = State::Comment;
        } else if (c == '[') {
            m_state = State::SectionName;
        } else {
            m_state = State::KeyName;
            nameByte(c);
        }
        break;
    case State::Comment:
    case State::SectionTail:
        break;
    case State::SectionName:
        if (c == ']')
            m_state = State::SectionTail;
        else
            nameByte(c);
        break;
    case State::KeyName:
        if (c == '=') {
            m_state = State::ValueLead;
            // An empty or all-blank value keeps this empty range, so a write puts the new value
            // right after the '='.
            m_line.valueStart = m_line.valueEnd = offset + 1;
        } else {
            nameByte(c);
        }
        break;
    case State::ValueLead:
        if (isBlank(c))
            break;
        m_state = State::Value;
        m_line.valueStart = offset;
        m_firstValueByte = c;
        [[fallthrough]];
    case State::Value:
        // Bytes past the limit are dropped, but the end offset and last byte are still tracked, so
        // finishLine knows the real length.
        if (m_line.value.size() < IniFile::kMaxValueBytes)
            m_line.value.push_back(static_cast<char>(c));
        if (!isBlank(c)) {
            m_line.valueEnd = offset + 1;
            m_lastValueByte = c;
        }
        break;
    }
    return true;
}

void LineScanner::nameByte(unsigned char c)
{
    if (!m_nameStarted) {
        if (isBlank(c))
            return;
        m_nameStarted = true;
    }
    // Counting goes on past the limit, and m_nameTrimmed stops at the last non-blank: "a b" with
    // two trailing spaces counts 5 and trims to 3. Trailing blanks alone thus never make a name
    // too long.
    ++m_nameLength;
    if (m_nameLength <= IniFile::kMaxNameBytes)
        m_line.name.push_back(static_cast<char>(c));
    if (!isBlank(c))
        m_nameTrimmed = m_nameLength;
}

void LineScanner::finishLine(std::uint64_t end, bool terminated)
{
    m_line.end = end;
    m_line.terminated = terminated;
    m_line.crlf = terminated && m_prevCR;
    switch (m_state) {
    case State::Start:
        m_line.kind = Line::Kind::Blank;
        break;
    case State::Comment:
        m_line.kind = Line::Kind::Comment;
        break;
    case State::SectionTail:
        m_line.kind = Line::Kind::Section;
        break;
    // The line ended before its ']' or '=' came.
    case State::SectionName:
    case State::KeyName:
        m_line.kind = Line::Kind::Other;
        break;
    case State::ValueLead:
    case State::Value:
        m_line.kind = Line::Kind::Key;
        break;
    }
    if (m_nameTrimmed > IniFile::kMaxNameBytes) {
        m_line.nameTooLong = true;
        m_line.name.clear();
    } else {
        m_line.name.resize(static_cast<std::size_t>(m_nameTrimmed));
    }
    if (m_state == State::Value) {
        // Measured in the file, quotation marks included. For "ab" in quotes plus a trailing
        // space, 5 bytes were kept and length is 4; the cut drops the space and the marks go next,
        // leaving ab.
        const std::uint64_t length = m_line.valueEnd - m_line.valueStart;
        if (length < m_line.value.size())
            m_line.value.resize(static_cast<std::size_t>(length));
        const bool quoted = length >= 2 && (m_firstValueByte == '"' || m_firstValueByte == '\'') &&
                            m_lastValueByte == m_firstValueByte;
        if (quoted) {
            // The closing mark was kept only when the whole value was.
            if (length <= IniFile::kMaxValueBytes)
                m_line.value.pop_back();
            m_line.value.erase(0, 1);
        }
    }
}

} // namespace zd::ini
