#pragma once

#include "ui/CommandGuard.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace rovanta {

struct AppContext;
class NewsList;

// The news editor: adds news items and deletes them by title, straight on the server. The titles
// offered are those loaded at the last sign-in.
class Form_Add_News : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    // `news` gives the titles the window offers to show and delete.
    Form_Add_News(AppContext& context, const NewsList& news, QWidget* parent = nullptr);

    void showChosen();
    void save();
    void deleteTitle();

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    AppContext& m_context;
    QComboBox* m_titles = nullptr;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_detail = nullptr;
    // The choice the boxes show, to put back when a choice cannot be shown while a command runs.
    int m_shownIndex = -1;
    QString m_shownText;
};

} // namespace rovanta
