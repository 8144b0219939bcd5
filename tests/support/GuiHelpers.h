#pragma once

#include "session/ChildWindows.h"
#include "support/ScriptedPrompter.h"
#include "ui/QuilButton.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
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

// A window maker that gives an empty dialog with this name: shows that a check let the user through.
inline ChildWindows::Maker standInWindow(const char* name)
{
    return [name](AppContext&, QWidget* parent) {
        auto window = std::make_unique<QDialog>(parent);
        window->setObjectName(QLatin1String(name));
        return window;
    };
}

// Picks the date `stamp` (YYYYMMDD) in a date picker opened modally, or cancels it when `stamp` is empty.
inline ScriptedPrompter::ModalHandler pickDateHandler(const QString& stamp)
{
    return [stamp](QDialog* picker) {
        // The picker starts afresh when it becomes active: pick only after that.
        QTRY_VERIFY(picker->isActiveWindow());
        if (stamp.isEmpty()) {
            picker->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
            return;
        }
        picker->findChild<QComboBox*>(QStringLiteral("cccYear"))->setCurrentText(stamp.left(4));
        picker->findChild<QComboBox*>(QStringLiteral("cccMonth"))->setCurrentText(stamp.mid(4, 2));
        picker->findChild<QComboBox*>(QStringLiteral("CCCDay"))->setCurrentText(stamp.mid(6, 2));
        picker->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    };
}

} // namespace rovanta::test
