#pragma once
// The program folder: where config.ini, lang/ and background/ lie beside the
// program. 8-bit text in the file system's encoding, with its trailing '/'.

#include <string>

namespace zd::ui {

// The running program file's folder, unless another was set.
std::string ProgramFolder();

// Points every window at another folder; an empty text restores the program's
// own. Tests lay out their own folders with it.
void SetProgramFolder(const std::string &folder);

} // namespace zd::ui
