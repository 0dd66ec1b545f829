// Program entry: the command line, the application object and the main window,
// then the event loop until the window has closed. The window's first show runs
// its start-up sequence, which opens the file named on the command line. Beside
// the window run the desktop session's services (MPRIS, the screen saver).

#include "app/Options.h"
#include "ui/commands/Dispatcher.h"
#include "ui/commands/ErrorBox.h"
#include "ui/desktop/MediaPlayer2.h"
#include "ui/desktop/ScreenSaverInhibitor.h"
#include "ui/window/PlaybackCommands.h"
#include "ui/window/Unit1.h"
#include "ui/playback/Playback.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void PrintStats(const zd::playback::Stats &s)
{
    std::printf("{\"file\": %s, \"width\": %d, \"height\": %d, \"frames_shown\": %llu, \"seconds\": %.3f, "
                "\"fps\": %.2f, \"target_fps\": %d, \"late_ticks\": %llu, \"frames_skipped\": %llu, \"files_skipped\": %llu, "
                "\"decode_ms_median\": %.2f, "
                "\"decode_scale\": %d, \"workers\": %d}\n",
                JsonString(s.file).c_str(), s.pictureSize.width(), s.pictureSize.height(),
                static_cast<unsigned long long>(s.framesShown), s.seconds, s.fps, s.targetRate,
                static_cast<unsigned long long>(s.lateTicks),
                static_cast<unsigned long long>(s.framesSkipped),
                static_cast<unsigned long long>(s.filesSkipped), s.decodeMsMedian, s.decodeScale, s.workers);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // glibc gives each thread that allocates under contention an arena of its
    // own, and hands back the free top of a thread's arena only once it passes
    // a threshold that grows with the largest block freed (up to 64 MB);
    // malloc_trim trims the top of the main arena alone. Pictures made on one
    // decode worker and freed on another thread, and the buffers of one huge
    // frame after another, then stay resident in every arena at once: 20 to
    // 30 MB more at the peak of a progressive 8192 x 5120 clip at full screen.
    // One arena for the process keeps a single free pool, which malloc_trim
    // returns in full; a frame needs too few blocks for the threads to wait on
    // its lock (a 4K clip takes the same processor time a frame). It is the
    // program's choice, made here before any thread (Qt's included) has an
    // arena of its own that later threads would share, and not a library's:
    // tests and tools that link the decode pipeline keep the allocator as
    // they set it.
    mallopt(M_ARENA_MAX, 1);
#endif
    const zd::app::Options options = zd::app::ParseOptions(std::vector<std::string>(argv, argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "zoduduzo: %s\nTry 'zoduduzo --help'.\n", options.error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(zd::app::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zoduduzo %s\n", ZD_VERSION);
        return 0;
    }

    QApplication app(argc, argv);
    // Lets the desktop pair the window with the entry that start-up registers.
    QGuiApplication::setDesktopFileName(QStringLiteral("zoduduzo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zoduduzo-256.png")));

    // The program is assembled here: the playback owner and the dispatcher,
    // then the window over them (it registers its commands and shows what
    // the owner says), and beside it the desktop's services over the same two.
    zd::playback::Playback playback;
    zd::ui::Dispatcher commands;
    zd::ui::RegisterPlaybackCommands(commands, playback);
    playback.setEndTime(options.end);
    TFrmPlayer window(playback, commands);
    zd::ui::StartOptions start;
    start.arguments = QStringList{QCoreApplication::applicationFilePath()};
    if (!options.file.empty()) {
        // The file's bytes go to the window untouched, however they decode.
        start.arguments << QFile::decodeName(QByteArray::fromStdString(options.file));
        start.firstArgumentBytes = options.file;
    }
    start.files = options.files;
    start.start = options.start;
    start.speed = options.speed;
    window.setStartOptions(std::move(start));
    // Beside the window, before its first show plays the file: the desktop's
    // media controls, and the screen kept awake while playing. Both stay
    // silent without a session bus.
    zd::desktop::MediaPlayer2 mediaPlayer(commands, playback);
    mediaPlayer.start();
    zd::desktop::ScreenSaverInhibitor screenSaver(playback);

    int status = 0;
    std::string namedFailure;
    if (options.autoExit) {
        // Unattended: the end of the clip ends the program, and an error goes
        // to stderr instead of a box nobody will answer.
        playback.setRewindAtEnd(false);
        QObject::connect(&playback, &zd::playback::Playback::finished, &window, &QWidget::close);
        // A file of a list that cannot be played is named; the list goes on.
        QObject::connect(&playback, &zd::playback::Playback::skipped, &window,
                         [](const std::string &path, const std::string &reason) {
                             std::fprintf(stderr, "zoduduzo: %s (skipped)\n", reason.empty() ? path.c_str() : reason.c_str());
                         });
        // A frame's error names its file and frame on stderr; the box's own
        // text is the error's alone.
        QObject::connect(&playback, &zd::playback::Playback::frameFailed, &window,
                         [&namedFailure](const std::string &text) { namedFailure = text; });
        zd::ui::SetErrorBoxHook([&status, &window, &namedFailure](const QString &, const QString &text) {
            if (namedFailure.empty())
                std::fprintf(stderr, "zoduduzo: %s\n", qPrintable(text));
            else
                std::fprintf(stderr, "zoduduzo: %s\n", namedFailure.c_str());
            namedFailure.clear();
            status = 1;
            QTimer::singleShot(0, &window, &QWidget::close);
        });
    }

    window.show();
    if (options.fullScreen)
        window.run(zd::ui::CommandId::FullScreen);
    if (options.autoExit) {
        // After the start-up sequence (queued by the first show): a file that
        // could not be opened ends the run at once. One whose first frame is
        // still decoding (a huge frame takes a second or more) has opened: if
        // that frame fails, the error ends the run as any other does.
        QTimer::singleShot(0, &window, [&] {
            if (!playback.loaded() && !playback.opening() && status == 0) {
                const std::string reason = playback.refusal().empty() ? options.file + ": nothing to play"
                                                                     : playback.refusal();
                std::fprintf(stderr, "zoduduzo: %s\n", reason.c_str());
                status = 1;
                window.close();
            }
        });
    }
    const int result = app.exec();
    if (options.stats)
        PrintStats(playback.stats());
    return status != 0 ? status : result;
}
