/*
 * Builds a fixed-size sign-in dialog with a syndicate ID field, a masked password field and four
 * buttons placed by absolute position. Every button is handed the dialog's one CommandGuard, and
 * their clicks are wired to the member sign-in, the ghost sign-in, account creation and closing.
 * Both sign-in paths call SignIn with the context's server and user plus options read from
 * settings, then pass the result to reportSignIn. Only a successful sign-in accepts the dialog;
 * Close rejects it, and a failed attempt leaves it open for another try.
 */
#include "shell/FormSignin.h"

#include "values/Conventions.h"
#include "session/AppContext.h"
#include "session/SignIn.h"
#include "ui/BusyCursor.h"
#include "ui/Prompter.h"
#include "ui/QuilButton.h"

#include <QLabel>
#include <QLineEdit>

namespace rovanta {

// The context and child-window set are held as references, so both must outlive the dialog.
FormSignin::FormSignin(AppContext& context, const ChildWindows& children, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_children(children)
{
    setObjectName(QStringLiteral("FormSignin"));
    setWindowTitle(QStringLiteral("Sign In"));
    setFixedSize(470, 250);

    auto* syidLabel = new QLabel(QStringLiteral("Syndicate ID"), this);
    syidLabel->setObjectName(QStringLiteral("Label2"));
    syidLabel->setGeometry(20, 24, 120, 24);
    // The fields are children of the dialog, so Qt deletes them with it and the stored pointers
    // stay valid for its whole life.
    m_syid = new QLineEdit(this);
    m_syid->setObjectName(QStringLiteral("TtttUID"));
    m_syid->setGeometry(150, 22, 296, 28);

    auto* passwordLabel = new QLabel(QStringLiteral("PassWord"), this);
    passwordLabel->setObjectName(QStringLiteral("Label3"));
    passwordLabel->setGeometry(20, 66, 120, 24);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("tttPassWord"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(150, 64, 296, 28);

    auto* logIn
        = QuilButton::place(this, QStringLiteral("QuilButton3"), QStringLiteral("Log IN"), { 3180, 765 }, { 14, 112 });
    auto* ghost = QuilButton::place(this, QStringLiteral("QuilButton1"), QStringLiteral("Log In as Ghost"),
                                    { 3165, 765 }, { 240, 112 });
    auto* create = QuilButton::place(this, QStringLiteral("QuilButton2"), QStringLiteral("Create New Account"),
                                     { 2970, 765 }, { 14, 176 });
    auto* close
        = QuilButton::place(this, QStringLiteral("QuilButton4"), QStringLiteral("Close"), { 2970, 765 }, { 240, 176 });

    // All four buttons share the same guard object, so they share one command-at-a-time state.
    for (QuilButton* button : { logIn, ghost, create, close })
        button->setCommandGuard(&m_commands);
    connect(logIn, &QuilButton::Click, this, &FormSignin::logIn);
    connect(ghost, &QuilButton::Click, this, &FormSignin::logInAsGhost);
    connect(create, &QuilButton::Click, this, &FormSignin::createNewAccount);
    connect(close, &QuilButton::Click, this, &QDialog::reject);
}

void FormSignin::logIn()
{
    const QString syid = m_syid->text();
    const QString password = m_password->text();
    // An empty field ends the attempt silently, with no message and no server call.
    if (syid.isEmpty() || password.isEmpty())
        return;
    LetEventsRun();
    // The sign-in makes the link itself, as the member: one that cannot be made shows up as a failed
    // sign-in.
    bool signedIn = false;
    {
        // The busy cursor is scoped to this block, so it is restored before reportSignIn shows its
        // message.
        BusyCursor busy;
        LetEventsRun();
        // reportSignIn later reads m_context.user.name, which is the same user object passed here.
        signedIn = SignIn(m_context.server, TrimText(syid), TrimText(password), m_context.user, signInOptions());
    }
    reportSignIn(signedIn);
}

void FormSignin::logInAsGhost()
{
    bool signedIn = false;
    {
        BusyCursor busy;
        LetEventsRun();
        // The ghost path ignores both fields entirely and sends a fixed identifier with the
        // password from settings.
        signedIn = SignIn(m_context.server, QStringLiteral("1"), m_context.settings.ghostPassword, m_context.user,
                          signInOptions());
    }
    reportSignIn(signedIn);
}

SignInOptions FormSignin::signInOptions() const
{
    const Settings& settings = m_context.settings;
    // The settings are read on every attempt, so a change made while the dialog is open applies to
    // the next sign-in.
    return { settings.accountPrefix, settings.sharedUser, settings.sharedPassword };
}

void FormSignin::reportSignIn(bool signedIn)
{
    // On success the welcome message comes first, then accept closes the dialog as Accepted. On
    // failure the dialog stays open.
    if (signedIn) {
        m_context.prompter.message(this, QStringLiteral("welcome") + QStringLiteral("\r\n") + m_context.user.name);
        accept();
    } else {
        m_context.prompter.message(this, QStringLiteral("Can not accsee server"));
    }
}

void FormSignin::createNewAccount()
{
    // Without a registration factory the button does nothing.
    if (!m_children.registration)
        return;
    // The unique_ptr owns the window, so the window is destroyed when this function returns, right
    // after its modal run. A null result opens nothing.
    const std::unique_ptr<QDialog> window = m_children.registration(m_context, this);
    if (window)
        m_context.prompter.openModal(window.get());
}

} // namespace rovanta
