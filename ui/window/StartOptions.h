#pragma once
// What the command line asks of the window at start-up, in one value: the
// program's arguments, the files to play and where and how fast to start.

#include "container/TimeSpec.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace zd::ui {

struct StartOptions {
    // The program's arguments, the first one the program itself.
    QStringList arguments;
    // The first file's bytes as the program received them, when known: a file
    // name that is not valid text in the locale is opened as it stands. They
    // take the place of arguments[1].
    std::optional<std::string> firstArgumentBytes;
    // Every file the command line names, as their bytes; more than one plays as
    // a recording (and takes the place of arguments[1]).
    std::vector<std::string> files;
    // Where the recording starts playing (--start), on its timeline.
    std::optional<zd::container::TimeSpec> start;
    // The speed it starts at (--speed), as a factor of the file's rate.
    std::optional<double> speed;
};

} // namespace zd::ui
