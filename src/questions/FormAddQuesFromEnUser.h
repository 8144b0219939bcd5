#pragma once

#include "questions/QuestionStore.h"
#include "ui/CommandGuard.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;

namespace rovanta {

struct AppContext;

// "Send Question To TARVEL": a member writes a new question and sends it to the centre.
class FormAddQuesFromEnUser : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    // `newId` draws the new question's id; RandomId unless a test needs to choose.
    explicit FormAddQuesFromEnUser(AppContext& context, QWidget* parent = nullptr, IdSource newId = {});

    void send();

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    AppContext& m_context;
    IdSource m_newId;
    QPlainTextEdit* m_quest = nullptr;
    QComboBox* m_class = nullptr;
};

} // namespace rovanta
