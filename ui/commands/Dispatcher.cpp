#include "ui/commands/Dispatcher.h"

#include "ui/commands/ErrorBox.h"

namespace zd::ui {

Dispatcher::Dispatcher(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("commands"));
}

void Dispatcher::setHandler(CommandId id, Handler handler)
{
    m_handlers[std::size_t(id)] = std::move(handler);
}

bool Dispatcher::handles(CommandId id) const
{
    return bool(m_handlers[std::size_t(id)]);
}

void Dispatcher::run(const Command &command) noexcept
{
    // A copy: a handler may replace itself (or destroy its owner) while it runs.
    const Handler handler = m_handlers[std::size_t(command.id)];
    if (!handler)
        return;
    Guarded([&] { handler(command); });
    emit ran(command);
}

} // namespace zd::ui
