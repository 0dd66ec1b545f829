#pragma once
// Shared by the readers of the language files: the main window and the extras.

#include <string_view>

namespace zd::ui {

// The default a language-file read is given so that a missing key can be told
// from a key present with an empty value: a pair of noncharacters that no
// caption holds.
inline constexpr std::u16string_view kMissingText = u"\uFFFF\uFFFE";

} // namespace zd::ui
