#pragma once

#include "ui/CommandGuard.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace rovanta {

struct AppContext;

// "Creat New Account": a newcomer registers; the account then signs in as usual.
class FormAddUser : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    explicit FormAddUser(AppContext& context, QWidget* parent = nullptr);

    void pickAddress();
    void registerAccount();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    AppContext& m_context;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_syid = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_tel = nullptr;
    QLineEdit* m_adress = nullptr;
    QComboBox* m_speciality = nullptr;
    QLineEdit* m_email = nullptr;
};

// Appends the account specialities, profession before the dot, to `list`.
void FillAccountSpecialities(QComboBox* list);

} // namespace rovanta
