#pragma once

#include "ui/Prompter.h"

#include <QList>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;

namespace rovanta::test {

// The prompt seam for tests: records every message and exit, answers input boxes from a queue, and
// drives modal windows with queued handlers. Anything unscripted is recorded in unexpected().
class ScriptedPrompter : public rovanta::Prompter
{
public:
    using ModalHandler = std::function<void(QDialog*)>;

    void message(QWidget* parent, const QString& text) override;
    QString askText(QWidget* parent, const QString& prompt) override;
    int openModal(QDialog* window) override;
    void exitProgram(int code) override;
    QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                        const QString& filter) override;
    bool askPrinter(QWidget* parent, QPrinter* printer) override;

    // The answer to the next input box ("" is Cancel).
    void queueAnswer(const QString& answer) { m_answers.enqueue(answer); }

    // The path the next save-file box answers ("" is Cancel); the box's caption and suggested name are
    // recorded in prompts() as "caption|suggested name".
    void queueSaveFile(const QString& path) { m_saveFiles.enqueue(path); }

    // Answers the next print dialog: the handler sets the printer up as the user would (a test prints
    // to a PDF file) and says whether the user chose to print.
    void queuePrinter(std::function<bool(QPrinter*)> handler) { m_printers.enqueue(std::move(handler)); }

    // Runs inside the next modal window's event loop, once it is shown. The handler must close the
    // window (accept, reject or close); after 10 s a window still open is rejected and the stray noted.
    void queueModal(ModalHandler handler) { m_modalHandlers.enqueue(std::move(handler)); }

    // Lets the next modal window open and close again at once, as if the user closed it; records its name.
    void queueModalClosed();

    QStringList messages() const { return m_messages; }
    // The messages that appeared while the busy cursor was still up: a window should restore the cursor
    // before it speaks.
    QStringList messagesUnderBusyCursor() const { return m_busyMessages; }
    QString lastMessage() const { return m_messages.isEmpty() ? QString() : m_messages.last(); }
    QStringList prompts() const { return m_prompts; }
    // objectName of every window opened modally, in order.
    QStringList modalWindows() const { return m_modalWindows; }
    bool exited() const { return m_exitCode >= 0; }
    int exitCode() const { return m_exitCode; }
    QStringList unexpected() const { return m_unexpected; }
    bool allConsumed() const
    {
        return m_answers.isEmpty() && m_modalHandlers.isEmpty() && m_saveFiles.isEmpty() && m_printers.isEmpty();
    }

    // Everything a finished test should not have left: prompts nobody scripted, scripted answers or
    // windows never asked for, and messages shown under the busy cursor. "" when there is nothing.
    QString problems() const;

    void clear();

private:
    QStringList m_messages;
    QStringList m_busyMessages;
    QStringList m_prompts;
    QStringList m_modalWindows;
    QStringList m_unexpected;
    QQueue<QString> m_answers;
    QQueue<ModalHandler> m_modalHandlers;
    QQueue<QString> m_saveFiles;
    QQueue<std::function<bool(QPrinter*)>> m_printers;
    int m_exitCode = -1;
};

} // namespace rovanta::test
