/*
 * Each prompt is answered from its own queue in the order scripted, and every call is recorded
 * first; with its queue empty, a call is noted as unexpected and returns the cancel value (empty
 * string, false or Rejected). openModal runs the queued handler inside the dialog's own event loop
 * and rejects a window still open after 10 s. problems() reads the shared lists and queues;
 * clear() resets them between tests.
 */
#include "support/ScriptedPrompter.h"

#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

namespace rovanta::test {

void ScriptedPrompter::message(QWidget*, const QString& text)
{
    m_messages << text;
    // Any override cursor set when the message is shown counts as the busy cursor.
    if (QGuiApplication::overrideCursor())
        m_busyMessages << text;
}

QString ScriptedPrompter::askText(QWidget*, const QString& prompt)
{
    m_prompts << prompt;
    if (m_answers.isEmpty()) {
        m_unexpected << QStringLiteral("input box: ") + prompt;
        return {};
    }
    return m_answers.dequeue();
}

QString ScriptedPrompter::askSaveFile(QWidget*, const QString& caption, const QString& suggestedName,
                                      const QString&)
{
    // For example, caption "Export" with suggested name "list.csv" is recorded as
    // "Export|list.csv".
    m_prompts << caption + QLatin1Char('|') + suggestedName;
    if (m_saveFiles.isEmpty()) {
        m_unexpected << QStringLiteral("save-file box: ") + caption;
        return {};
    }
    return m_saveFiles.dequeue();
}

bool ScriptedPrompter::askPrinter(QWidget*, QPrinter* printer)
{
    m_prompts << QStringLiteral("print dialog");
    if (m_printers.isEmpty()) {
        m_unexpected << QStringLiteral("print dialog");
        return false;
    }
    // The handler's result stands for the user's choice: true prints, false cancels.
    return m_printers.dequeue()(printer);
}

int ScriptedPrompter::openModal(QDialog* window)
{
    m_modalWindows << window->objectName();
    if (m_modalHandlers.isEmpty()) {
        m_unexpected << QStringLiteral("modal window: ") + window->objectName();
        return QDialog::Rejected;
    }
    ModalHandler handler = m_modalHandlers.dequeue();
    // The QPointer turns null if the dialog is deleted, so the watchdog never touches a destroyed
    // window.
    QPointer<QDialog> guard(window);
    // A zero-delay shot only runs once exec() below has started the dialog's loop, so the handler
    // meets a shown window.
    QTimer::singleShot(0, window, [window, handler]() { handler(window); });
    // The timer lives on the stack, so it dies when exec() returns and cannot fire for a later
    // window.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, window, [this, guard]() {
        if (guard && guard->isVisible()) {
            m_unexpected << QStringLiteral("modal window left open: ") + guard->objectName();
            guard->reject();
        }
    });
    watchdog.start(10000);
    window->setModal(true);
    return window->exec();
}

void ScriptedPrompter::queueModalClosed()
{
    queueModal([](QDialog* window) { window->reject(); });
}

void ScriptedPrompter::exitProgram(int code)
{
    // Only the code is kept; exited() reads any value of 0 or more as an exit.
    m_exitCode = code;
}

QString ScriptedPrompter::problems() const
{
    QStringList found = m_unexpected;
    if (!m_answers.isEmpty())
        found << QStringLiteral("%1 scripted answers never asked for").arg(m_answers.size());
    if (!m_modalHandlers.isEmpty())
        found << QStringLiteral("%1 scripted windows never opened").arg(m_modalHandlers.size());
    if (!m_saveFiles.isEmpty())
        found << QStringLiteral("%1 scripted save-file answers never asked for").arg(m_saveFiles.size());
    if (!m_printers.isEmpty())
        found << QStringLiteral("%1 scripted print dialogs never opened").arg(m_printers.size());
    for (const QString& text : m_busyMessages)
        found << QStringLiteral("shown under the busy cursor: ") + text;
    return found.join(QLatin1Char('\n'));
}

void ScriptedPrompter::clear()
{
    m_messages.clear();
    m_busyMessages.clear();
    m_prompts.clear();
    m_modalWindows.clear();
    m_unexpected.clear();
    m_answers.clear();
    m_modalHandlers.clear();
    m_saveFiles.clear();
    m_printers.clear();
    m_exitCode = -1;
}

} // namespace rovanta::test
