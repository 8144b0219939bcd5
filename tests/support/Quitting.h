#pragma once

#include <QCoreApplication>
#include <QTimer>

namespace rovanta::test {

// Quitting ends every event loop of the thread and keeps new ones from running until the application's
// own loop runs again: that loop is run once, and quits at once, so that the tests after a quit have
// their event loops back.
inline void recoverFromQuitting()
{
    QTimer::singleShot(0, QCoreApplication::instance(), []() { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace rovanta::test
