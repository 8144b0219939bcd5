/*
 * A left press arms m_pressed. A left release emits clicked() only when armed and still inside the
 * label. Other buttons get QLabel's usual handling.
 */
#include "ui/ClickLabel.h"

#include <QMouseEvent>

namespace rovanta {

ClickLabel::ClickLabel(QWidget* parent)
    : QLabel(parent)
{
}

ClickLabel::ClickLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A release with no armed press on this label is passed on and emits nothing.
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    // Like a push button: letting go outside the label cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace rovanta
