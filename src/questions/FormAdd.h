#pragma once

#include "ui/CommandGuard.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;

namespace rovanta {

struct AppContext;

// "Update the Question": a team member writes the answer of the selected question and saves it over
// the question's row, with today's date and the member as the answer giver.
class FormAdd : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    explicit FormAdd(AppContext& context, QWidget* parent = nullptr);

    // What the viewer puts into the editor before it shows.
    void fill(const QString& quest, const QString& respond, const QString& ref, const QString& classquest);

    // True when none of the four fields is empty once blanks are trimmed.
    bool All_Fellds_Is_OK() const;

    void save();

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    AppContext& m_context;
    QPlainTextEdit* m_quest = nullptr;
    QComboBox* m_class = nullptr;
    QPlainTextEdit* m_answer = nullptr;
    QPlainTextEdit* m_ref = nullptr;
};

} // namespace rovanta
