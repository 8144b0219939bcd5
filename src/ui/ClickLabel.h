#pragma once

#include <QLabel>

namespace rovanta {

// A label that reacts to a click like a button: clicked() when the left button is pressed and released
// over it. Used for the news title and the reader's arrows.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget* parent = nullptr);
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace rovanta
