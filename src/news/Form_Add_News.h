#pragma once

#include "ui/CommandGuard.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace rovanta {

struct AppContext;

// The news editor: adds news items and deletes them by title, straight on the server. The titles
// offered are those loaded at the last sign-in.
class Form_Add_News : public QDialog
{
    Q_OBJECT

public:
    explicit Form_Add_News(AppContext& context, QWidget* parent = nullptr);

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
};

} // namespace rovanta
