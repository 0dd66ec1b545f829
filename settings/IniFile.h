#pragma once
// The INI layer under the settings store and the language files: plain C++,
// one file per object, opened and released within every single read or write.
//
// Syntax and matching
// - Files are UTF-8. A UTF-8 byte-order mark at the start is skipped (and kept
//   by a write). Lines end in LF or CR LF; invalid UTF-8 reads as U+FFFD.
// - "[name]" opens a section; anything after the closing bracket is ignored.
//   A line starting with '[' that has no ']' is ignored. Lines before the
//   first section belong to no section.
// - "key=value" inside a section: the key ends at the first '='. A line whose
//   first non-blank character is ';' is a comment; a line without '=' is
//   ignored. No inline comments: "a=b ;c" has the value "b ;c".
// - Blanks (space, tab, CR, VT, FF) around section names, key names and
//   values are trimmed, on the file's side and on the caller's.
// - Section and key names match without regard to ASCII letter case (other
//   letters must match exactly).
// - A value of two or more characters that starts and ends with the same
//   quotation mark (' or ") loses both marks.
// - First match wins: only the first section of a given name is searched, and
//   within it the first line with the key.
//
// Reading works as a 2048-character buffer does: a value keeps at most its
// first 2047 UTF-16 code units and ends at its first NUL character. The
// default is returned, cut the same way, when the file, the section or the key
// is missing or the path is not a regular file; a key present with an empty
// value reads as empty text.
//
// Bounds for hostile files
// - A read streams the file in 64 KiB blocks and stops as soon as the answer is
//   known (the key found, or the first matching section left). Whatever the
//   file holds, a read uses a fixed amount of memory: at most
//   kMaxValueBytes of a value and kMaxNameBytes of a name are kept, whatever
//   the length of the line.
// - A section or key name longer than kMaxNameBytes (as UTF-8, after
//   trimming) never matches, and a write refuses such a name.
// - Only regular files are read or replaced; a folder, FIFO or device reads as
//   a missing file and cannot be written.
// - No operation reads more than kMaxScanBytes of a file, so a huge file (a
//   sparse one, or an endless entry under /proc) costs no more time than a
//   file of that size. A read sees the lines that end within the bound; keys
//   past it read as missing. A file longer than the bound cannot be written.
//
// Writing
// - A write replaces the value of the first matching key, or adds the key at
//   the end of the first matching section (after its last non-blank line), or
//   adds the section with the key at the end of the file, creating the file if
//   needed. Every other byte of the file stays as it was, BOM and line endings
//   included; added lines use the file's first line ending (LF in a new file).
// - The value is stored so that it reads back unchanged: it is cut at its
//   first NUL, line breaks become spaces (a value cannot add lines), and a
//   value that starts or ends with a blank, or would lose a pair of quotation
//   marks, is wrapped in double quotes. An empty value stores the key with an
//   empty value.
// - The file is replaced through zd::OutputFile with followLink and
//   keepAttributes (see runtime/OutputFile.h), so it is always either the old
//   or the new one, a symbolic link stays a link, and the permission bits
//   (and, where allowed, the owner) are kept. The original is streamed into
//   the copy, never held in memory.
// - A write fails (returns false, leaving the original untouched and no
//   temporary file behind) when the folder or file cannot be written, the
//   path is not a regular file, or a name is empty, too long, holds a line
//   break or NUL, or would not read back as itself (a key with '=' or
//   starting with '[' or ';', a section with ']').

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zd {

class IniFile {
public:
    // The path is used as given (bytes of the file system's path).
    explicit IniFile(std::string path);

    const std::string &path() const { return m_path; }

    std::u16string readString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view defaultValue) const;

    // The values of several keys of one section, in the order of keys, from a
    // single pass over the file: each as readString would return it.
    std::vector<std::u16string> readStrings(std::u16string_view section, std::span<const std::u16string_view> keys,
                                            std::u16string_view defaultValue) const;

    // Returns false when the file cannot be written (see above).
    bool writeString(std::u16string_view section, std::u16string_view key, std::u16string_view value) const;

    // A value is read as a buffer of this many wide characters reads it,
    // so at most kValueBufferChars - 1 code units come back.
    static constexpr std::size_t kValueBufferChars = 2048;
    // Bytes of a value kept while scanning a line: enough for 2047 code units
    // of three-byte UTF-8 plus an opening quotation mark.
    static constexpr std::size_t kMaxValueBytes = 8192;
    static constexpr std::size_t kMaxNameBytes = 4096;
    // The settings and language files are a few hundred bytes; this is room
    // for thousands of times that, and a few milliseconds of scanning.
    static constexpr std::uint64_t kMaxScanBytes = 4 * 1024 * 1024;

private:
    std::string m_path;
};

} // namespace zd
