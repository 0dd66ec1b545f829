#pragma once
// Shared by the readers of the language files: the main window's captions and
// the on-screen texts.

#include <string_view>

namespace zd::ui {

// The default a language-file read is given so that a missing key can be told
// from a key present with an empty value: a pair of noncharacters that no
// caption holds.
inline constexpr std::u16string_view kMissingText = u"\uFFFF\uFFFE";

// The main window's eleven captions in [player], in the order it applies them,
// with the English caption a missing key leaves.
struct CaptionKey {
    std::u16string_view key;
    std::u16string_view english;
};
inline constexpr CaptionKey kCaptions[] = {
    {u"file1.Caption", u"File"},
    {u"Open.Caption", u"Open"},
    {u"Play1.Caption", u"Play"},
    {u"exit.Caption", u"Exit"},
    {u"Language.Caption", u"Language"},
    {u"Help.Caption", u"Help"},
    {u"About.Caption", u"About"},
    {u"btnOpen.Caption", u"Open"},
    {u"btnPlay_play.Caption", u"Play"},
    {u"btnPlay_pause.Caption", u"Pause"},
    {u"lbSpeed.Caption", u"Speed"},
};

} // namespace zd::ui
