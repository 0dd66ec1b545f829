#pragma once
// The window of the window tests, active, so that keys reach it as a user's
// would.

#include "tests/ui/UiTestSupport.h"
#include "ui/commands/Command.h"
#include "ui/texts/Overlays.h"
#include "ui/texts/SeekPreview.h"

#include <QApplication>
#include <QTest>

#include <functional>

namespace zdtest {

class WindowFixture : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }

    // A key as the user types it: to whichever control has the focus.
    void Key(int key)
    {
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target ? target : w.get(), Qt::Key(key));
    }

    // Lets the event loop run until done() holds, or the time is up.
    bool WaitUntil(const std::function<bool()> &done, int ms = 10000)
    {
        for (int waited = 0; waited < ms && !done(); waited += 20)
            QTest::qWait(20);
        return done();
    }

    void Run(zd::ui::CommandId id, double number = 0) { w->run(zd::ui::Make(id, number)); }
};

} // namespace zdtest
