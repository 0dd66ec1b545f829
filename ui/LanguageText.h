#pragma once
// Shared by the readers of the language files: the main window and the extras.

#include <string_view>

namespace zd::ui {

// The default a language-file read is given so that a missing key can be told
// from a key present with an empty value: a pair of noncharacters that no
// caption holds.
inline constexpr std::u16string_view kMissingText = u"\uFFFF\uFFFE";

// The main window's eleven captions in [player], in the order it applies them.
inline constexpr std::u16string_view kCaptionKeys[] = {
    u"file1.Caption",   u"Open.Caption",          u"Play1.Caption",         u"exit.Caption",
    u"Language.Caption", u"Help.Caption",         u"About.Caption",         u"btnOpen.Caption",
    u"btnPlay_play.Caption", u"btnPlay_pause.Caption", u"lbSpeed.Caption",
};

} // namespace zd::ui
