#pragma once
// What IniFile reads and writes, decided from one scan of the file: the read
// planner finds the values of keys, the write planner where a value goes and
// what the replacement file holds. Names and values are converted between the
// caller's UTF-16 and the file's UTF-8 here. Internal to the settings module.

#include "runtime/OutputFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zd::ini {

// A caller's name in the form the scanner keeps a file's names: trimmed UTF-8.
std::string CallerName(std::u16string_view name);

// What a 2048-character buffer keeps of a text.
std::u16string AsBufferReads(std::u16string_view text);

// The value as written to the file, chosen so that a read gives it back.
std::string EncodeValue(std::u16string_view value);

bool ValidSectionName(std::string_view name);
bool ValidKeyName(std::string_view name);

// Finds the first value of each wanted key in the first section of the name;
// found[i] is set for each key met. False on a read error.
bool PlanRead(int fd, std::string_view section, std::span<const std::string> keys, std::vector<std::string> &values,
              std::vector<bool> &found);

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

bool PlanWrite(int fd, std::string_view section, std::string_view key, WritePlan &plan);

// Writes the replacement for source (-1: no file yet) into out.
bool WriteContents(int source, const WritePlan &plan, std::string_view section, std::string_view key,
                   const std::string &value, OutputFile &out);

} // namespace zd::ini
