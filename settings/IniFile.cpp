#include "IniFile.h"

#include "runtime/ShortString.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

// A caller's name in the form the scanner keeps a file's names: trimmed UTF-8.
std::string callerName(std::u16string_view name)
{
    std::size_t b = 0, e = name.size();
    while (b < e && name[b] < 0x80 && isBlank(static_cast<unsigned char>(name[b])))
        ++b;
    while (e > b && name[e - 1] < 0x80 && isBlank(static_cast<unsigned char>(name[e - 1])))
        --e;
    return Utf16ToUtf8(name.substr(b, e - b));
}

// What a 2048-character buffer keeps of a text.
std::u16string asBufferReads(std::u16string_view text)
{
    text = text.substr(0, IniFile::kValueBufferChars - 1);
    return std::u16string(text.substr(0, text.find(u'\0')));
}

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

ssize_t readSome(int fd, char *buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool writeAll(int fd, const char *data, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a file for reading only when it is a regular file. A name that is
// something else is not even opened, since opening a device can have effects
// of its own; O_NONBLOCK keeps a FIFO swapped in under the name meanwhile from
// stalling the open, and the check after it has the last word. errno tells
// the caller whether the file was simply missing.
int openRegularForReading(const std::string &path)
{
    struct stat named{};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return -1;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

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
            const ssize_t n = readSome(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), allowed)));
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

    void resetLine()
    {
        m_line = Line{};
        m_state = State::Start;
        m_lineHasBytes = false;
        m_prevCR = false;
        m_nameStarted = false;
        m_nameLength = 0;
        m_nameTrimmed = 0;
    }

    // Returns false when c ends the line, which is then complete in m_line.
    bool feed(unsigned char c, std::uint64_t offset)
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

    void nameByte(unsigned char c)
    {
        if (!m_nameStarted) {
            if (isBlank(c))
                return;
            m_nameStarted = true;
        }
        ++m_nameLength;
        if (m_nameLength <= IniFile::kMaxNameBytes)
            m_line.name.push_back(static_cast<char>(c));
        if (!isBlank(c))
            m_nameTrimmed = m_nameLength;
    }

    void finishLine(std::uint64_t end, bool terminated)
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

// The value as written to the file, chosen so that a read gives it back.
std::string encodeValue(std::u16string_view value)
{
    std::string text = Utf16ToUtf8(value.substr(0, value.find(u'\0')));
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (text.empty())
        return text;
    const unsigned char front = static_cast<unsigned char>(text.front());
    const unsigned char back = static_cast<unsigned char>(text.back());
    const bool wouldLoseQuotes = text.size() >= 2 && (front == '"' || front == '\'') && back == front;
    if (isBlank(front) || isBlank(back) || wouldLoseQuotes)
        return '"' + text + '"';
    return text;
}

bool hasLineBreakOrNul(std::string_view name)
{
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool validSectionName(std::string_view name)
{
    return !name.empty() && name.size() <= IniFile::kMaxNameBytes && !hasLineBreakOrNul(name) &&
           name.find(']') == std::string_view::npos;
}

bool validKeyName(std::string_view name)
{
    return !name.empty() && name.size() <= IniFile::kMaxNameBytes && !hasLineBreakOrNul(name) &&
           name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';';
}

// The file a write replaces: a symbolic link is followed so that the link
// itself survives the rename.
std::string writeTarget(const std::string &path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Creates a new temporary file beside path. Created with O_EXCL and mode 0666
// so that the umask applies, as it would to a file created in place.
int createTemporary(const std::string &path, std::string &tempPath)
{
    static unsigned counter = 0;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const unsigned long long tag = (seed ^ (static_cast<unsigned long long>(::getpid()) << 32)) + ++counter * 7919ULL;
        tempPath = folder + "." + base + ".tmp" + std::to_string(tag % 1000000007ULL);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Copies source bytes [from, to) into out; to == UINT64_MAX copies to the end,
// which must come within IniFile::kMaxScanBytes.
bool copyRange(int source, std::uint64_t from, std::uint64_t to, int out)
{
    std::string buffer(kBlockBytes, '\0');
    while (from < to) {
        if (from > IniFile::kMaxScanBytes)
            return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        ssize_t n;
        do {
            n = ::pread(source, buffer.data(), want, static_cast<off_t>(from));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        if (n == 0)
            return to == UINT64_MAX;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return false;
        from += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Where and how a write changes the file, found by one scan of the original.
struct WritePlan {
    bool keyFound = false;      // replace [valueStart, valueEnd)
    bool sectionFound = false;  // insert the key at insertAt
    std::uint64_t valueStart = 0, valueEnd = 0;
    std::uint64_t insertAt = 0;
    bool insertNeedsEol = false;
    std::string eol = "\n";
    bool eolKnown = false;
    // For a section added at the end of the file.
    bool anyLine = false;
    bool lastTerminated = true;
    bool lastBlank = true;
};

bool planWrite(int fd, std::string_view section, std::string_view key, WritePlan &plan)
{
    bool inSection = false;
    LineScanner scanner;
    const auto result = scanner.scan(fd, [&](const Line &line) {
        if (!plan.eolKnown && line.terminated) {
            plan.eolKnown = true;
            plan.eol = line.crlf ? "\r\n" : "\n";
        }
        plan.anyLine = true;
        plan.lastTerminated = line.terminated;
        plan.lastBlank = line.kind == Line::Kind::Blank;
        if (line.kind == Line::Kind::Section) {
            if (inSection)
                return false;
            if (!plan.sectionFound && line.nameMatches(section)) {
                inSection = plan.sectionFound = true;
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
            plan.insertAt = line.end;
            plan.insertNeedsEol = !line.terminated;
        }
        return true;
    });
    return result != LineScanner::Result::ReadError && result != LineScanner::Result::TooLong;
}

bool writeContents(int source, const WritePlan &plan, std::string_view section, std::string_view key,
                   const std::string &value, int out)
{
    const auto put = [out](std::string_view text) { return writeAll(out, text.data(), text.size()); };
    const std::string keyLine = std::string(key) + "=" + value + plan.eol;
    if (source < 0)
        return put("[" + std::string(section) + "]" + plan.eol + keyLine);
    if (plan.keyFound) {
        return copyRange(source, 0, plan.valueStart, out) && put(value) &&
               copyRange(source, plan.valueEnd, UINT64_MAX, out);
    }
    if (plan.sectionFound) {
        return copyRange(source, 0, plan.insertAt, out) && (!plan.insertNeedsEol || put(plan.eol)) && put(keyLine) &&
               copyRange(source, plan.insertAt, UINT64_MAX, out);
    }
    if (!copyRange(source, 0, UINT64_MAX, out))
        return false;
    std::string tail;
    if (plan.anyLine) {
        if (!plan.lastTerminated)
            tail += plan.eol;
        if (!plan.lastBlank)
            tail += plan.eol;
    }
    tail += "[" + std::string(section) + "]" + plan.eol + keyLine;
    return put(tail);
}

void syncFolder(const std::string &folder)
{
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::u16string IniFile::readString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view defaultValue) const
{
    return std::move(readStrings(section, {&key, 1}, defaultValue).front());
}

std::vector<std::u16string> IniFile::readStrings(std::u16string_view section, std::span<const std::u16string_view> keys,
                                                 std::u16string_view defaultValue) const
{
    std::vector<std::u16string> results(keys.size(), asBufferReads(defaultValue));
    const std::string wantedSection = callerName(section);
    if (wantedSection.size() > kMaxNameBytes)
        return results;
    std::vector<std::string> wantedKeys;
    std::vector<bool> found(keys.size(), false);
    std::size_t missing = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wantedKeys.push_back(callerName(keys[i]));
        // A name no line can hold keeps its default without being looked for.
        if (wantedKeys.back().size() > kMaxNameBytes)
            found[i] = true;
        else
            ++missing;
    }
    if (missing == 0)
        return results;
    Fd fd(openRegularForReading(m_path));
    if (!fd)
        return results;

    bool inSection = false;
    std::vector<std::string> values(keys.size());
    LineScanner scanner;
    const auto result = scanner.scan(fd.get(), [&](const Line &line) {
        if (line.kind == Line::Kind::Section) {
            // Only the first section of the name counts: leaving it ends the search.
            if (inSection)
                return false;
            inSection = line.nameMatches(wantedSection);
            return true;
        }
        if (inSection && line.kind == Line::Kind::Key) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // First match wins for every key.
                if (!found[i] && line.nameMatches(wantedKeys[i])) {
                    values[i] = line.value;
                    found[i] = true;
                    --missing;
                }
            }
        }
        return missing > 0;
    });
    if (result == LineScanner::Result::ReadError)
        return results;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (found[i] && wantedKeys[i].size() <= kMaxNameBytes)
            results[i] = asBufferReads(Utf8ToUtf16(values[i]));
    return results;
}

bool IniFile::writeString(std::u16string_view section, std::u16string_view key, std::u16string_view value) const
{
    const std::string sectionName = callerName(section);
    const std::string keyName = callerName(key);
    if (!validSectionName(sectionName) || !validKeyName(keyName))
        return false;
    const std::string target = writeTarget(m_path);

    Fd source(openRegularForReading(target));
    struct stat original{};
    if (source) {
        // The rename below would replace a file whatever its permissions say;
        // a file its owner made read-only must stay as it is.
        if (::fstat(source.get(), &original) != 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ||
            static_cast<std::uint64_t>(original.st_size) > kMaxScanBytes)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }

    WritePlan plan;
    if (source && !planWrite(source.get(), sectionName, keyName, plan))
        return false;

    std::string tempPath;
    Fd out(createTemporary(target, tempPath));
    if (!out)
        return false;
    bool ok = writeContents(source.get(), plan, sectionName, keyName, encodeValue(value), out.get());
    if (ok && source) {
        // Ownership can only be handed on by a privileged writer; the mode is
        // set afterwards because a change of owner may clear set-id bits.
        if (::fchown(out.get(), original.st_uid, original.st_gid) != 0) {
            // Not permitted for an ordinary user: the file becomes theirs.
        }
        ok = ::fchmod(out.get(), original.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(out.get()) == 0;
    const int outFd = out.release();
    ok = (::close(outFd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    syncFolder(folderOf(target));
    return true;
}

} // namespace zd
