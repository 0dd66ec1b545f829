/*
 * Decides what a read returns and what a write changes, from one pass of LineScanner over the
 * file. PlanWrite records byte offsets and line-ending facts in a WritePlan, and WriteContents
 * later copies the same file around those offsets, so the original must not change between the
 * two. Names reach the planners already converted and trimmed by CallerName, and values reach
 * WriteContents already encoded by EncodeValue.
 */
#include "settings/IniPlanners.h"

#include "runtime/ShortString.h"
#include "settings/IniFile.h"
#include "settings/IniFileIo.h"
#include "settings/IniScanner.h"

#include <algorithm>
#include <climits>

namespace zd::ini {

// A caller's name in the form the scanner keeps a file's names: trimmed UTF-8.
std::string CallerName(std::u16string_view name)
{
    // The test against 0x80 comes before the cast because the cast drops the high byte: U+0120
    // would become 0x20 and be trimmed as a space.
    std::size_t b = 0, e = name.size();
    while (b < e && name[b] < 0x80 && isBlank(static_cast<unsigned char>(name[b])))
        ++b;
    while (e > b && name[e - 1] < 0x80 && isBlank(static_cast<unsigned char>(name[e - 1])))
        --e;
    return Utf16ToUtf8(name.substr(b, e - b));
}

// What a 2048-character buffer keeps of a text.
std::u16string AsBufferReads(std::u16string_view text)
{
    text = text.substr(0, IniFile::kValueBufferChars - 1);
    return std::u16string(text.substr(0, text.find(u'\0')));
}

// The value as written to the file, chosen so that a read gives it back.
std::string EncodeValue(std::u16string_view value)
{
    // Line breaks turn into spaces before the quoting test, so "a" followed by a line break
    // becomes "a" and a space, and is then quoted to keep that space.
    std::string text = Utf16ToUtf8(value.substr(0, value.find(u'\0')));
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (text.empty())
        return text;
    const unsigned char front = static_cast<unsigned char>(text.front());
    const unsigned char back = static_cast<unsigned char>(text.back());
    // A lone quotation mark is stored bare, since the scanner strips only pairs. The value 'x' is
    // stored as "'x'": the scanner takes off the outer pair and gives back 'x'.
    const bool wouldLoseQuotes = text.size() >= 2 && (front == '"' || front == '\'') && back == front;
    if (isBlank(front) || isBlank(back) || wouldLoseQuotes)
        return '"' + text + '"';
    return text;
}

namespace {

bool hasLineBreakOrNul(std::string_view name)
{
    // The length 3 is spelled out because a view built from the bare literal would end before its
    // NUL.
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

bool ValidSectionName(std::string_view name)
{
    return !name.empty() && name.size() <= IniFile::kMaxNameBytes && !hasLineBreakOrNul(name) &&
           name.find(']') == std::string_view::npos;
}

bool ValidKeyName(std::string_view name)
{
    // The test for an empty name must come first, as front() needs a character. The name must be
    // trimmed, or a leading blank would hide a '[' or ';' from front().
    return !name.empty() && name.size() <= IniFile::kMaxNameBytes && !hasLineBreakOrNul(name) &&
           name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';';
}

bool PlanRead(int fd, std::string_view section, std::span<const std::string> keys, std::vector<std::string> &values,
              std::vector<bool> &found)
{
    // Entries the caller has already set to true are neither counted nor looked for. values and
    // found must be as long as keys.
    std::size_t missing = static_cast<std::size_t>(std::count(found.begin(), found.end(), false));
    bool inSection = false;
    LineScanner scanner;
    const auto result = scanner.scan(fd, [&](const Line &line) {
        if (line.kind == Line::Kind::Section) {
            // Only the first section of the name counts: leaving it ends the search.
            if (inSection)
                return false;
            inSection = line.nameMatches(section);
            return true;
        }
        if (inSection && line.kind == Line::Kind::Key) {
            // The loop goes on after a match, so a key asked for twice, say as "Name" and "name",
            // gets its value in both places from the same line.
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // First match wins for every key.
                if (!found[i] && line.nameMatches(keys[i])) {
                    values[i] = line.value;
                    found[i] = true;
                    --missing;
                }
            }
        }
        return missing > 0;
    });
    // A scan cut off by the size bound still counts as a success: the values found before it
    // stand.
    return result != LineScanner::Result::ReadError;
}

bool PlanWrite(int fd, std::string_view section, std::string_view key, WritePlan &plan)
{
    bool inSection = false;
    LineScanner scanner;
    const auto result = scanner.scan(fd, [&](const Line &line) {
        if (!plan.eolKnown && line.terminated) {
            plan.eolKnown = true;
            plan.eol = line.crlf ? "\r\n" : "\n";
        }
        // These three describe the latest line seen. WriteContents uses them only when the section
        // was not found, and then no line has stopped the scan early.
        plan.anyLine = true;
        plan.lastTerminated = line.terminated;
        plan.lastBlank = line.kind == Line::Kind::Blank;
        if (line.kind == Line::Kind::Section) {
            if (inSection)
                return false;
            if (!plan.sectionFound && line.nameMatches(section)) {
                inSection = plan.sectionFound = true;
                // Until a non-blank line follows, a new key goes right below the header.
                plan.insertAt = line.end;
                plan.insertNeedsEol = !line.terminated;
            }
            return true;
        }
        if (!inSection)
            return true;
        if (line.kind == Line::Kind::Key && line.nameMatches(key)) {
            plan.keyFound = true;
            plan.valueStart = line.valueStart;
            plan.valueEnd = line.valueEnd;
            return false;
        }
        // A new key goes after the section's last non-blank line, so blank
        // lines that separate it from the next section stay where they are.
        if (line.kind != Line::Kind::Blank) {
            // In "[a]\nx=1\n\n[b]\n" the header sets insertAt to 4 and the key line moves it to 8,
            // ahead of the blank line.
            plan.insertAt = line.end;
            plan.insertNeedsEol = !line.terminated;
        }
        return true;
    });
    // Past the bound the section or key could exist unseen, so no plan is made, whereas PlanRead
    // accepts that result.
    return result != LineScanner::Result::ReadError && result != LineScanner::Result::TooLong;
}

bool WriteContents(int source, const WritePlan &plan, std::string_view section, std::string_view key,
                   const std::string &value, OutputFile &out)
{
    // Returns true so that it can be chained with CopyRange by &&, which keeps the pieces in file
    // order; a failed write throws instead.
    const auto put = [&out](std::string_view text) {
        out.write(text.data(), text.size());
        return true;
    };
    const std::string keyLine = std::string(key) + "=" + value + plan.eol;
    if (source < 0)
        return put("[" + std::string(section) + "]" + plan.eol + keyLine);
    // Tested before sectionFound, because a found key sets both. With "[a]\r\nx=1\r\n" the value
    // is [7, 8): bytes 0 to 6 are copied, then the new value, then everything from the old CR on.
    if (plan.keyFound) {
        return CopyRange(source, 0, plan.valueStart, out) && put(value) &&
               CopyRange(source, plan.valueEnd, UINT64_MAX, out);
    }
    if (plan.sectionFound) {
        return CopyRange(source, 0, plan.insertAt, out) && (!plan.insertNeedsEol || put(plan.eol)) && put(keyLine) &&
               CopyRange(source, plan.insertAt, UINT64_MAX, out);
    }
    if (!CopyRange(source, 0, UINT64_MAX, out))
        return false;
    std::string tail;
    // After "x=1" without a line break two are added, one to end the line and one for a blank
    // separator; after "x=1\n" only the separator is. A file without lines gets neither.
    if (plan.anyLine) {
        if (!plan.lastTerminated)
            tail += plan.eol;
        if (!plan.lastBlank)
            tail += plan.eol;
    }
    tail += "[" + std::string(section) + "]" + plan.eol + keyLine;
    return put(tail);
}

} // namespace zd::ini
