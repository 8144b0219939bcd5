#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace rovanta {

// For start-up measurements: leaves the event loop once `window` has been painted for the first time,
// so that "shown" means drawn, not just asked to show. Header-only so the reference programs of the
// benchmark use the very same rule without linking the program's libraries.
class QuitAfterFirstPaint : public QObject
{
public:
    explicit QuitAfterFirstPaint(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // Queued, so the paint under way (children included) finishes first.
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_painted = false;
};

} // namespace rovanta
