#pragma once
// The window of the window tests with the extras attached and active, so that
// keys reach it as a user's would.

#include "tests/ui/UiTestSupport.h"
#include "ui/extras/PlayerExtras.h"

#include <QApplication>
#include <QTest>

#include <functional>

namespace zdtest {

class ExtrasFixture : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        extras = zd::ui::AttachPlayerExtras(w.get());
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

    zd::ui::PlayerExtras *extras = nullptr;
};

} // namespace zdtest
