#pragma once

#include "session/SignIn.h"

#include "shell/ChildWindows.h"
#include "ui/CommandGuard.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace rovanta {

struct AppContext;
class QuilButton;

// Collects a syndicate identifier and password and signs the member in, or signs in the shared
// ghost account. Opened only by the main window's LOG IN sequence.
class FormSignin : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    FormSignin(AppContext& context, const ChildWindows& children, QWidget* parent = nullptr);

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    void logIn();
    void logInAsGhost();
    void createNewAccount();
    void reportSignIn(bool signedIn);
    SignInOptions signInOptions() const;

    AppContext& m_context;
    const ChildWindows& m_children;
    QLineEdit* m_syid = nullptr;
    QLineEdit* m_password = nullptr;
};

} // namespace rovanta
