#pragma once

#include "ui/QuilButton.h"

#include <QLabel>
#include <QtTest>

namespace rovanta::test {

// Presses and releases the left button on an image button's caption, the way a user clicks it.
inline bool clickQuilButton(QWidget* window, const char* name)
{
    auto* button = window->findChild<rovanta::QuilButton*>(QLatin1String(name));
    if (!button)
        return false;
    auto* caption = button->findChild<QLabel*>(QStringLiteral("LLLCaption"));
    if (!caption)
        return false;
    QTest::mouseClick(caption, Qt::LeftButton, Qt::NoModifier, caption->rect().center());
    return true;
}

inline bool clickLabel(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(QLatin1String(name));
    if (!label)
        return false;
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    return true;
}

} // namespace rovanta::test
