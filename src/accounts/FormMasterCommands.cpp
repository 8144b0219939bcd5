// The administration window's account commands.
#include "accounts/AccountStore.h"
#include "accounts/FormMaster.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/Prompter.h"
#include "ui/TextHelpers.h"

#include <optional>

namespace rovanta {

namespace {

// Messages shared by the commands below.
const QString Failed = QStringLiteral("Failed");
const QString Done = QStringLiteral("Done");
const QString AskSyid = QStringLiteral("Inter User Id (Syid)");

} // namespace

// Returns the number that leads the typed answer; the commands below take 0 as nothing to do and
// stop without a message.
double FormMaster::askNumber(const QString& prompt)
{
    return LeadingNumber(m_context.prompter.askText(this, prompt));
}

void FormMaster::deleteAccounts()
{
    if (!administrator())
        return;
    const double syid = askNumber(QStringLiteral("Inter User Id (Syid) to be deleted"));
    if (syid == 0)
        return;
    const DbResult<int> deleted = [&]() {
        BusyCursor busy;
        return DeleteAccounts(m_context.server, syid);
    }();
    // The server's error text is shown, or Failed when the server gives none.
    if (!deleted.ok()) {
        m_context.prompter.message(this, deleted.error().text.isEmpty() ? Failed : deleted.error().text);
        return;
    }
    // When no account was deleted, there is no message and no refresh.
    if (deleted.value() <= 0)
        return;
    m_context.prompter.message(this, QStringLiteral("We Deleted ") + QString::number(deleted.value())
                                         + QStringLiteral(" User"));
    // After a deletion, the grid is refilled with the last week's accounts.
    listLastWeek();
}

void FormMaster::changeAuth()
{
    if (!administrator())
        return;
    const double syid = askNumber(AskSyid);
    if (syid == 0)
        return;
    // The level is rounded half to even, so 9.5 becomes 10 and 10.5 also becomes 10; a level of 0
    // stops the command.
    const double level = RoundHalfEven(askNumber(QStringLiteral("Inter New AUTH")));
    if (level == 0)
        return;
    bool changed = false;
    {
        BusyCursor busy;
        changed = SetUserAuth(m_context.server, syid, level);
    }
    m_context.prompter.message(this, changed ? Done : Failed);
}

void FormMaster::changeName()
{
    if (!administrator())
        return;
    const double syid = askNumber(AskSyid);
    if (syid == 0)
        return;
    // The name is passed through SqlText before it is counted; a name under 20 characters is
    // dropped without a message.
    const QString name = SqlText(m_context.prompter.askText(this, QStringLiteral("Inter New name")));
    if (CharacterCount(name) < 20)
        return;
    bool changed = false;
    {
        BusyCursor busy;
        changed = SetUserName(m_context.server, syid, name);
    }
    m_context.prompter.message(this, changed ? Done : Failed);
}

void FormMaster::createGhost()
{
    if (!administrator())
        return;
    // A lookup that fails cannot rule the ghost out either.
    const std::optional<RegisterResult> result = [this]() -> std::optional<RegisterResult> {
        BusyCursor busy;
        LetEventsRun();
        // A non-empty name on the users row with syid 1 means the ghost already exists, which is
        // reported as an empty result.
        if (!LookupField(m_context.server, QStringLiteral("users"), QStringLiteral("syid"), 1,
                         QStringLiteral("name"))
                 .isEmpty())
            return std::nullopt;
        const Settings& settings = m_context.settings;
        // The ghost takes its password, telephone and email from the settings, and today's stamp
        // from the clock.
        return CreateGhostAccount(m_context.server, settings.ghostPassword, settings.telephone1,
                                  settings.contactEmail, TodayStamp(m_context.clock));
    }();
    if (!result) {
        m_context.prompter.message(this, QStringLiteral("Ghost User Is Present"));
        return;
    }
    // Any result other than Added shows the retry message.
    m_context.prompter.message(this, *result == RegisterResult::Added
                                         ? QStringLiteral("Ghost User is created Successfully")
                                         : QStringLiteral("this user can not be add ,Try again"));
}

} // namespace rovanta
