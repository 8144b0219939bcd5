#pragma once

#include "shell/ChildWindows.h"
#include "support/ScriptedPrompter.h"
#include "ui/CommandGuard.h"
#include "ui/QuilButton.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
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

// Presses every control of a window once, as a user would: image buttons, push buttons, clickable labels,
// every menu entry, and the first row of every list or grid. Used while the window runs a command of its
// own, to show that no control starts another one.
inline void pressEveryControl(QWidget* window)
{
    for (auto* button : window->findChildren<rovanta::QuilButton*>())
        clickQuilButton(window, qPrintable(button->objectName()));
    for (auto* button : window->findChildren<QPushButton*>())
        button->click();
    for (auto* label : window->findChildren<QLabel*>()) {
        if (label->objectName() != QLatin1String("LLLCaption"))
            QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
    }
    for (auto* action : window->findChildren<QAction*>())
        action->trigger();
    for (auto* view : window->findChildren<QAbstractItemView*>()) {
        if (view->model() && view->model()->rowCount() > 0) {
            const QModelIndex first = view->model()->index(0, 0);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
        }
    }
}

// Holds the window's guard as a running command does, presses every control, and tells what happened
// that should not have: "" when no control did anything (no message, prompt or window, the window still
// open, every list and grid as it was, the clipboard untouched).
inline QString controlsRunDuringACommand(QWidget* window, rovanta::CommandGuard& guard, const ScriptedPrompter& prompter)
{
    const auto rows = [window]() {
        QList<int> counts;
        for (auto* view : window->findChildren<QAbstractItemView*>())
            counts << (view->model() ? view->model()->rowCount() : -1);
        return counts;
    };
    const QList<int> rowsBefore = rows();
    const QString clipboardBefore = QGuiApplication::clipboard()->text();
    const qsizetype messages = prompter.messages().size();
    const qsizetype windows = prompter.modalWindows().size();
    const QString problems = prompter.problems();
    bool pressed = false;
    guard.run([&]() {
        pressEveryControl(window);
        pressed = true;
    });
    QStringList happened;
    if (!pressed)
        happened << QStringLiteral("the guard was running already");
    if (prompter.messages().size() != messages)
        happened << QStringLiteral("messages: ") + prompter.messages().mid(messages).join(QStringLiteral(" | "));
    if (prompter.modalWindows().size() != windows)
        happened << QStringLiteral("windows: ") + prompter.modalWindows().mid(windows).join(QLatin1Char(' '));
    if (prompter.problems() != problems)
        happened << QStringLiteral("prompts: ") + prompter.problems();
    if (!window->isVisible())
        happened << QStringLiteral("the window closed");
    if (rows() != rowsBefore)
        happened << QStringLiteral("a list changed");
    if (QGuiApplication::clipboard()->text() != clipboardBefore)
        happened << QStringLiteral("the clipboard changed");
    return happened.join(QStringLiteral("; "));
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
