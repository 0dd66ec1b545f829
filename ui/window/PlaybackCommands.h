#pragma once
// The engine's part of the vocabulary: the commands that only ask something
// of the playback owner (play, pause, seek, step, speed, loops, a list of
// files). Whoever assembles the program registers them on its dispatcher; the
// window then adds its own commands and shows what these did (the readout
// after a seek, the speed after a speed change) when the dispatcher says a
// command ran.

namespace zd::playback {
class Playback;
}

namespace zd::ui {

class Dispatcher;

// `playback` must outlive the handlers (the dispatcher, or the next
// registration of these commands).
void RegisterPlaybackCommands(Dispatcher &commands, zd::playback::Playback &playback);

} // namespace zd::ui
