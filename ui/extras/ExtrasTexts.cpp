/*
 * Supplies the wording of the player's extras from one table, whose rows pair a language-file key
 * with its English text and are indexed by Text. The constructor fills the object from the English
 * column, so it can be used before any load. load() asks the language file for the key column and
 * replaces every text, so nothing of an earlier language remains.
 */
#include "ui/extras/ExtrasTexts.h"

#include "settings/IniFile.h"
#include "ui/LanguageText.h"

#include <string_view>
#include <vector>

namespace zd::ui {

namespace {

struct Entry {
    std::u16string_view key;
    std::u16string_view english;
};

// In the order of Text.
constexpr Entry kEntries[] = {
    {u"key.space", u"Play / pause"},
    {u"key.step", u"Next / previous frame while paused"},
    {u"key.seek", u"5 seconds forward / back"},
    {u"key.homeEnd", u"First frame / last frame"},
    {u"key.speed", u"Faster / slower"},
    {u"key.fullScreen", u"Full screen on / off"},
    {u"key.esc", u"Leave full screen"},
    {u"key.aspect", u"Keep aspect on / off"},
    {u"key.save", u"Save the frame as a picture"},
    {u"key.open", u"Open a file"},
    {u"key.quit", u"Quit"},
    {u"key.stats", u"Playback statistics on / off"},
    {u"key.help", u"This list of keys"},
    {u"key.tab", u"Moves the focus; a focused bar takes the arrow keys, a focused button Space"},
    {u"key.drop", u"Open it"},
    {u"key.menu", u"Menu"},
    {u"readout.frame", u"frame %1 / %2"},
    {u"open.notKqc", u"Cannot open %1: not a .kqc container"},
    {u"open.inUse", u"Cannot open %1: in use by another program"},
    {u"open.missing", u"Cannot open %1: no such file"},
    {u"open.denied", u"Cannot open %1: permission denied"},
    {u"speed.message", u"Speed: %1"},
    {u"speed.slow", u"slow"},
    {u"speed.normal", u"normal"},
    {u"speed.double", u"double"},
    {u"save.done", u"Saved %1"},
    {u"save.failed", u"Cannot save %1"},
    {u"menu.open", u"Open..."},
    {u"menu.play", u"Play"},
    {u"menu.pause", u"Pause"},
    {u"menu.speed", u"Speed"},
    {u"menu.fullScreen", u"Full screen"},
    {u"menu.keepAspect", u"Keep aspect"},
    {u"menu.language", u"Language"},
    {u"menu.english", u"English"},
    {u"menu.chinese", u"中文"},
    {u"menu.about", u"About"},
    {u"menu.keys", u"Keys"},
};
// Only the counts are compared: two swapped rows would still compile and exchange their texts, so
// a new row must stand at its enumerator's place.
static_assert(std::size(kEntries) == std::size_t(Text::Count));

} // namespace

ExtrasTexts::ExtrasTexts()
{
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        m_texts[i] = english(Text(i));
}

QString ExtrasTexts::english(Text which)
{
    const std::u16string_view text = kEntries[std::size_t(which)].english;
    // The length goes along because a string_view does not promise a terminating null.
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

void ExtrasTexts::load(const std::string &path)
{
    std::vector<std::u16string_view> keys;
    for (const Entry &e : kEntries)
        keys.push_back(e.key);
    // The loop below relies on one value per key, in the order asked. Members change only after
    // this returns, so an exception here leaves the earlier texts in place.
    const std::vector<std::u16string> values = IniFile(path).readStrings(u"extras", keys, kMissingText);
    m_missing = 0;
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        // The fallback handed to readStrings doubles as the marker, so a file value equal to it
        // also counts as missing.
        const bool missing = values[i] == kMissingText;
        m_missing += missing;
        m_texts[i] = missing ? english(Text(i)) : QString::fromStdU16String(values[i]);
    }
}

} // namespace zd::ui
