#pragma once
// The list of keys, made from the binding table: one line for each group of
// commands that share their words, the keys of the line in table order.

#include "ui/commands/Bindings.h"
#include "ui/texts/ScreenTexts.h"

#include <QString>
#include <QStringList>

namespace zd::ui {

struct KeyHelpLine {
    QString keys;   // "Right / Left"
    QString words;  // "5 seconds forward / back"
};

QList<KeyHelpLine> KeyHelpLines(const Bindings &bindings, const ScreenTexts &texts = ScreenTexts());

// As a table for the F1 box and the video area's tooltip.
QString KeyHelpText(const Bindings &bindings, const ScreenTexts &texts = ScreenTexts());
// As plain lines, "keys: words", for screen readers.
QString KeyHelpPlain(const Bindings &bindings, const ScreenTexts &texts = ScreenTexts());

} // namespace zd::ui
