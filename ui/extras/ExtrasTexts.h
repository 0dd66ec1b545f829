#pragma once
// The extras' own texts: the key list, the readout, the overlay messages and
// the context menu. They come from the [extras] section of the language file
// the window applied; a file or key that is missing leaves the English text,
// and a key present with an empty value stays empty.

#include <QString>

#include <array>
#include <string>

namespace zd::ui {

enum class Text {
    // Key list: one description per line of keys.
    KeySpace, KeyStep, KeySeek, KeyHomeEnd, KeySpeed, KeyFullScreen, KeyEsc, KeyAspect, KeySave, KeyOpen,
    KeyQuit, KeyStats, KeyHelp, KeyTab, KeyDrop, KeyMenu,
    // Readout: "%1" is the frame number, "%2" the frame count.
    ReadoutFrame,
    // Overlay messages; "%1" is the file's name.
    CannotOpenNotKqc, CannotOpenInUse, CannotOpenMissing, CannotOpenDenied,
    SpeedMessage, SpeedSlow, SpeedNormal, SpeedDouble, FrameSaved, FrameNotSaved,
    // Context menu.
    MenuOpen, MenuPlay, MenuPause, MenuSpeed, MenuFullScreen, MenuKeepAspect, MenuLanguage, MenuEnglish,
    MenuChinese, MenuAbout, MenuKeys,
    Count
};

class ExtrasTexts {
public:
    ExtrasTexts();

    // Reads the section from the language file at `path` (bytes of the path).
    void load(const std::string &path);

    const QString &operator[](Text which) const { return m_texts[std::size_t(which)]; }

    // Keys the last load did not find (their English text stands in).
    int missing() const { return m_missing; }

    // The English text, whatever was loaded.
    static QString english(Text which);

private:
    std::array<QString, std::size_t(Text::Count)> m_texts;
    int m_missing = 0;
};

} // namespace zd::ui
