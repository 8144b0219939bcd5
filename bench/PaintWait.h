#pragma once

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace rovanta::bench {

// The next paint of a widget, waited for in a local event loop. The wait ends once that paint has
// finished, children included, so a time taken after it includes the drawing itself.
class PaintWait : public QObject
{
public:
    explicit PaintWait(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintWait() override { m_widget->removeEventFilter(this); }

    // False when nothing was painted within the time limit.
    bool wait(int limitMs = 20000)
    {
        if (!m_painted) {
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
            limit.start(limitMs);
            m_loop.exec();
        }
        return m_painted;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        return false;
    }

private:
    QWidget* m_widget;
    QEventLoop m_loop;
    bool m_painted = false;
};

} // namespace rovanta::bench
