#pragma once

#include "questions/AnswerLetter.h"
#include "ui/CommandGuard.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace rovanta {

struct AppContext;

// "Show Answer": the selected question with its answer, references and sender, as loaded when the
// search window opened it; nothing is read from the server here.
class FormShowQuest : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    explicit FormShowQuest(AppContext& context, QWidget* parent = nullptr);

    // The "Edit" menu's commands.
    void copyToClipboard();
    void deleteQuestion();
    void openAnswerEditor();
    void showSenderInformation();
    // The question and its answer as the centre's letter: saved as a PDF, or printed.
    void saveLetter();
    void printLetter();

    // The clipboard text of a question: heading, question, answer and references, CR LF between lines.
    static QString ClipboardText(const QString& quest, const QString& respond, const QString& ref);

private:
    AnswerLetter letter() const;

    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    AppContext& m_context;
    QPlainTextEdit* m_quest = nullptr;
    QLabel* m_classQuest = nullptr;
};

} // namespace rovanta
