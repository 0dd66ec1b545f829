/*
 * Holds the English screen texts and lays a language file's translations over them. A new object
 * starts in English, taking the texts from the table here and the command words from each
 * command's own info; load() then replaces both sets and the locale. The enum value is the index
 * everywhere, so table, enum and stored arrays have to keep the same order.
 */
#include "ui/texts/ScreenTexts.h"

#include "settings/IniFile.h"
#include "ui/texts/LanguageText.h"

#include <string_view>
#include <vector>

namespace zd::ui {

namespace {

// One row of the table: the key looked up in the language file and the text used when that key is
// absent. Both views point at string literals, so they stay valid for the whole run.
struct Entry {
    std::u16string_view key;
    std::u16string_view english;
};

// In the order of Text.
constexpr Entry kEntries[] = {
    {u"key.tab", u"Moves the focus; a focused bar takes the arrow keys, a focused button Space"},
    {u"readout.frame", u"frame %1 / %2"},
    {u"open.notKqc", u"Cannot open %1: not a .kqc container"},
    {u"open.inUse", u"Cannot open %1: in use by another program"},
    {u"open.missing", u"Cannot open %1: no such file"},
    {u"open.denied", u"Cannot open %1: permission denied"},
    {u"open.reason", u"Cannot open %1: %2"},
    {u"speed.message", u"Speed: %1"},
    {u"speed.slow", u"slow"},
    {u"speed.normal", u"normal"},
    {u"speed.double", u"double"},
    {u"save.done", u"Saved %1"},
    {u"save.failed", u"Cannot save %1"},
    {u"save.busy", u"Still saving the last frame; try again when it is done"},
    {u"menu.open", u"Open..."},
    {u"menu.recent", u"Open recent"},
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
    {u"stats.noFile", u"No file"},
    {u"stats.size", u"%1 x %2, decoded at 1/%3"},
    {u"stats.rate", u"Rate: %1 fps, delivered %2 fps"},
    {u"stats.late", u"Late frames: %1"},
    {u"stats.decode", u"Decode: %1 ms (median), %2 workers"},
    {u"stats.queue", u"Queue: %1 frames ready"},
    {u"bindings.problem", u"input.conf: %1"},
    {u"loop.aSet", u"A set: %1"},
    {u"loop.ab", u"A-B loop: %1 - %2"},
    {u"loop.abOff", u"A-B loop off"},
    {u"loop.fileOn", u"Loop: on"},
    {u"loop.fileOff", u"Loop: off"},
    {u"menu.saveAb", u"Save A-B as..."},
    {u"saveAb.title", u"Save A-B as"},
    {u"saveAb.progress", u"Saving A-B: %1%"},
    {u"saveAb.done", u"Saved %1"},
    {u"saveAb.failed", u"Cannot save %1: %2"},
    {u"saveAb.busy", u"Still saving A-B; try again when it is done"},
    {u"stats.skipped", u"Skipped frames: %1"},
    {u"readout.speed", u"speed %1x"},
    {u"readout.file", u"file %1 / %2"},
    {u"list.noNext", u"No next file"},
    {u"list.noPrevious", u"No previous file"},
    {u"menu.nextFile", u"Next file"},
    {u"menu.previousFile", u"Previous file"},
    {u"zoom.message", u"Zoom: %1x"},
    {u"key.drag", u"Move the picture while zoomed"},
    {u"readout.recording", u"%1 / %2 \u00b7 %3 %4 / %5"},
    {u"goTo.title", u"Go to"},
    {u"goTo.prompt", u"Time (12.5, 1:05, 1:02:03.5) or frame (#120) in the recording:"},
    {u"goTo.invalid", u"Not a time: %1"},
    {u"bar.recording", u"Position bar: whole recording"},
    {u"bar.file", u"Position bar: this file"},
    {u"index.rebuilt", u"%1: the index was rebuilt from the frames; kqc repair saves it"},
};
// Compares the number of rows only. Two rows in the wrong order still compile and show each
// other's text, so a new text goes at the same place in the enum and in the table.
static_assert(std::size(kEntries) == std::size_t(Text::Count));

// Passes the length along because a view need not end in a null character; the result is a copy
// that owns its characters.
QString FromView(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

} // namespace

ScreenTexts::ScreenTexts()
{
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        m_texts[i] = english(Text(i));
    // Treats the command ids as consecutive numbers from 0 up to Count, as load() does too.
    for (std::size_t i = 0; i < m_words.size(); ++i)
        m_words[i] = FromView(InfoOf(CommandId(i)).helpEnglish);
}

QString ScreenTexts::english(Text which)
{
    // No range check: Text::Count itself is not a valid argument.
    return FromView(kEntries[std::size_t(which)].english);
}

void ScreenTexts::load(const std::string &path)
{
    // One pass over the file: the texts, then every command's words.
    std::vector<std::u16string_view> keys;
    for (const Entry &e : kEntries)
        keys.push_back(e.key);
    for (std::size_t i = 0; i < m_words.size(); ++i)
        keys.push_back(InfoOf(CommandId(i)).helpKey);
    keys.push_back(u"locale");
    // The values are matched to the keys by position alone: first the texts, then the words
    // starting at m_texts.size(), and the locale last. A group of keys added above has to be read
    // back at the same place below.
    const std::vector<std::u16string> values = IniFile(path).readStrings(u"extras", keys, kMissingText);
    // Starts again from 0 so that loading a second language does not add to the first one's count.
    // Only the texts are counted; a command word or locale that is absent takes its fallback
    // without raising the number.
    m_missing = 0;
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        const bool missing = values[i] == kMissingText;
        m_missing += missing;
        // Every slot is written, in English if need be, so no text of a language loaded earlier
        // remains.
        m_texts[i] = missing ? english(Text(i)) : QString::fromStdU16String(values[i]);
    }
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        const std::u16string &value = values[m_texts.size() + i];
        m_words[i] = value == kMissingText ? FromView(InfoOf(CommandId(i)).helpEnglish)
                                           : QString::fromStdU16String(value);
    }
    const std::u16string &locale = values.back();
    m_locale = locale == kMissingText ? QString() : QString::fromStdU16String(locale);
}

} // namespace zd::ui
