#include "ui/texts/KeyHelp.h"

#include <algorithm>

namespace zd::ui {

namespace {

// The argument a command has in the player's own table; a binding with
// another one says which, since the shared words describe the default.
bool DefaultArgument(const Command &command)
{
    static const Bindings defaults = Bindings::Defaults();
    for (const Binding &row : defaults.rows())
        if (row.command == command)
            return true;
    return InfoOf(command.id).argument == Argument::None;
}

} // namespace

QList<KeyHelpLine> KeyHelpLines(const Bindings &bindings, const ScreenTexts &texts)
{
    QList<KeyHelpLine> lines;
    QList<std::u16string_view> groups;
    for (const Binding &row : bindings.rows()) {
        const CommandInfo &info = InfoOf(row.command.id);
        QString words = texts.words(row.command.id);
        std::u16string_view group = info.helpKey;
        QString keyName = Bindings::KeyName(row);
        if (!DefaultArgument(row.command)) {
            // Its own line: the shared words would say something else.
            lines.append({keyName, QStringLiteral("%1 (%2)").arg(words, CommandText(row.command))});
            continue;
        }
        const auto found = std::find(groups.begin(), groups.end(), group);
        if (found == groups.end()) {
            groups.append(group);
            lines.append({keyName, words});
            continue;
        }
        // The line of its group: the first line with these words.
        for (KeyHelpLine &line : lines)
            if (line.words == words) {
                line.keys += QStringLiteral(" / ") + keyName;
                break;
            }
    }
    // Tab moves the focus as everywhere; a drag moves a zoomed picture; drops
    // open what they carry.
    lines.append({QStringLiteral("Tab"), texts[Text::KeyTab]});
    lines.append({QStringLiteral("Drag"), texts[Text::KeyDrag]});
    lines.append({QStringLiteral("Drop a file"), texts.words(CommandId::OpenFile)});
    return lines;
}

QString KeyHelpText(const Bindings &bindings, const ScreenTexts &texts)
{
    QString html = QStringLiteral("<table cellspacing=\"2\">");
    for (const KeyHelpLine &line : KeyHelpLines(bindings, texts))
        html += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(line.keys.toHtmlEscaped(), line.words.toHtmlEscaped());
    html += QStringLiteral("</table>");
    return html;
}

QString KeyHelpPlain(const Bindings &bindings, const ScreenTexts &texts)
{
    QStringList lines;
    for (const KeyHelpLine &line : KeyHelpLines(bindings, texts))
        lines << QStringLiteral("%1: %2").arg(line.keys, line.words);
    return lines.join(u'\n');
}

} // namespace zd::ui
