/*
 * The constructor pushes the wait cursor only when a GUI application exists and it runs on that
 * application's thread. LetEventsRun needs just an application object.
 */
#include "ui/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace rovanta {

BusyCursor::BusyCursor()
{
    // The cursor belongs to the window's thread.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_active = true;
    }
}

void LetEventsRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

BusyCursor::~BusyCursor()
{
    // The flag keeps Qt's override-cursor stack balanced: the destructor restores only a cursor
    // this object pushed.
    if (m_active)
        QGuiApplication::restoreOverrideCursor();
}

} // namespace rovanta
