#pragma once
// The one way a command is carried out. Every source (buttons, menu items,
// keys, mouse, drops, the command line) hands its command to run(); the
// handler registered for it runs inside the error-box guard, so an error ends
// that command only and is shown once.

#include "ui/commands/Command.h"

#include <QObject>

#include <array>
#include <functional>

namespace zd::ui {

class Dispatcher : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const Command &)>;

    explicit Dispatcher(QObject *parent = nullptr);

    void setHandler(CommandId id, Handler handler);
    bool handles(CommandId id) const;

    // Runs the command's handler (nothing when none is registered).
    void run(const Command &command) noexcept;
    void run(CommandId id, double number = 0) noexcept { run(Make(id, number)); }

signals:
    // After each command that had a handler, whether it succeeded or not.
    void ran(const zd::ui::Command &command);

private:
    std::array<Handler, std::size_t(CommandId::Count)> m_handlers;
};

} // namespace zd::ui
