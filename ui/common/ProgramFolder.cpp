/*
 * Keeps an optional process-wide override, used exactly as given with no '/' added, and otherwise
 * works the folder out anew on each call.
 */
#include "ui/common/ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>

namespace zd::ui {
namespace {
std::string g_programFolder;
}

std::string ProgramFolder()
{
    if (!g_programFolder.empty())
        return g_programFolder;
    return QFile::encodeName(QCoreApplication::applicationDirPath() + u'/').toStdString();
}

void SetProgramFolder(const std::string &folder)
{
    g_programFolder = folder;
}

} // namespace zd::ui
