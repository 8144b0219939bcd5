// The main window's menu bar and its commands.
#include "shell/FormMain.h"

#include "news/Form_Add_News.h"
#include "server/ControlRecord.h"
#include "values/Conventions.h"
#include "session/AppContext.h"
#include "export/QuestionExport.h"
#include "ui/BusyCursor.h"
#include "ui/Desktop.h"
#include "ui/Prompter.h"

#include <QEventLoop>
#include <QMenuBar>
#include <QProgressDialog>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace rovanta {

namespace {

// While the export runs the window takes no input and shows the busy cursor; both come back on every path.
class WindowBusy
{
public:
    explicit WindowBusy(QWidget* window)
        : m_window(window)
    {
        m_window->setEnabled(false);
    }
    ~WindowBusy() { m_window->setEnabled(true); }
    WindowBusy(const WindowBusy&) = delete;
    WindowBusy& operator=(const WindowBusy&) = delete;

private:
    QWidget* m_window;
    BusyCursor m_cursor;
};

} // namespace

void FormMain::buildMenu()
{
    struct Entry
    {
        const char* name;
        const char* caption;
        void (FormMain::*run)();
    };
    struct Top
    {
        const char* name;
        const char* caption;
        std::initializer_list<Entry> entries;
    };
    const Top tops[] = {
        { "mnu834533", "File", { { "mnu83456346", "Download Tarvel database to yourhard disk", &FormMain::exportQuestions } } },
        { "mnu83453",
          "Control",
          { { "mnu834534", "Control Pannel", &FormMain::openControlPanel },
            { "mnu84636", "News", &FormMain::openNewsEditor },
            { "mnuReports", "Reports", &FormMain::openReports } } },
        { "mnu73453", "Access", { { "mnu45645", "Set Version", &FormMain::setVersion } } },
        { "mnu83453453", "MyAcount", { { "mnu7845636", "Sign IN/Out", &FormMain::signInOrOut } } },
        { "mnu456745",
          "Contact",
          { { "mnu45764564", "Website", &FormMain::showWebsite },
            { "mnu4564564", "Telephones", &FormMain::showTelephones } } },
        { "mnuerteter",
          "About",
          { { "mnuwewer", "Subversion", &FormMain::showAbout }, { "mn8353", "Upgrade", &FormMain::openUpgradePage } } },
    };
    for (const Top& top : tops) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(top.caption));
        menu->setObjectName(QLatin1String(top.name));
        for (const Entry& entry : top.entries) {
            QAction* action = menu->addAction(QString::fromLatin1(entry.caption));
            action->setObjectName(QLatin1String(entry.name));
            connect(action, &QAction::triggered, this, m_commands.slot(this, entry.run));
            if (entry.run == &FormMain::openReports) {
                m_reportsEntry = action;
                // Whatever changed the member's level since (a sign-in, a sign-out, a level set by an
                // administrator and read again), the menu shows what the level allows when it opens.
                connect(menu, &QMenu::aboutToShow, this, &FormMain::showTeamEntries);
            }
        }
    }
    showTeamEntries();
}

void FormMain::showTeamEntries()
{
    if (m_reportsEntry)
        m_reportsEntry->setVisible(m_context.user.signedIn() && m_context.user.auth >= Authority::Team);
}

void FormMain::openReports()
{
    // The entry is hidden below the team; a shortcut or a stale menu still opens nothing.
    if (!m_context.user.signedIn() || m_context.user.auth < Authority::Team)
        return;
    if (!m_children.reports)
        return;
    const std::unique_ptr<QDialog> window = m_children.reports(m_context, this);
    if (window)
        m_context.prompter.openModal(window.get());
}

void FormMain::exportQuestions()
{
    if (m_context.user.auth < Authority::Team) {
        m_context.prompter.message(this, QStringLiteral("صلاحياتك غير كافية لتجميل  قاعدة بيانات مركز المعلومات"));
        return;
    }
    ExportOutcome outcome;
    {
        WindowBusy busy(this);
        QProgressDialog progress(QStringLiteral("Writing DIC.csv"), QStringLiteral("Cancel"), 0, 0);
        progress.setObjectName(QStringLiteral("ExportProgress"));
        progress.setWindowTitle(QStringLiteral("Rovanta"));
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.show();
        LetEventsRun();
        // The export runs on a thread of its own (with its own link, as it always had), and the windows keep
        // painting. Every few hundred rows it waits while the progress window shows how far it got and the
        // window's events run, so that Cancel, pressed by then, stops it at that row. The window's thread
        // answers through the hand-over rather than a blocking call: should the program quit meanwhile (which
        // ends every event loop), it gives the export up, and the export stops at its next row instead of
        // waiting for an answer that would never come while the window's thread waits for it.
        struct HandOver
        {
            std::mutex mutex;
            std::condition_variable answered;
            bool asking = false;
            bool goOn = true;
            bool givenUp = false;
        };
        const auto handOver = std::make_shared<HandOver>();
        const ServerSettings settings = m_context.server.settings();
        const QString path = m_exportPath;
        QThread* worker = QThread::create([&outcome, &progress, handOver, settings, path]() {
            outcome = ExportQuestions(settings, path, [&progress, handOver](qint64 written, qint64 total) {
                std::unique_lock<std::mutex> lock(handOver->mutex);
                if (handOver->givenUp)
                    return false;
                handOver->asking = true;
                lock.unlock();
                // Queued to the progress window: dropped unasked should the window be gone by then.
                QMetaObject::invokeMethod(
                    &progress,
                    [&progress, handOver, written, total]() {
                        progress.setMaximum(static_cast<int>(std::min<qint64>(total, INT_MAX)));
                        progress.setValue(static_cast<int>(std::min<qint64>(written, INT_MAX)));
                        progress.setLabelText(
                            QStringLiteral("Writing DIC.csv: %L1 of %L2 questions").arg(written).arg(total));
                        LetEventsRun();
                        const bool goOn = !progress.wasCanceled();
                        const std::lock_guard<std::mutex> answer(handOver->mutex);
                        handOver->goOn = goOn;
                        handOver->asking = false;
                        handOver->answered.notify_all();
                    },
                    Qt::QueuedConnection);
                lock.lock();
                handOver->answered.wait(lock, [&handOver]() { return !handOver->asking || handOver->givenUp; });
                return !handOver->givenUp && handOver->goOn;
            });
        });
        QEventLoop loop;
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec();
        {
            const std::lock_guard<std::mutex> lock(handOver->mutex);
            handOver->givenUp = true;
            handOver->answered.notify_all();
        }
        worker->wait();
        delete worker;
    }
    switch (outcome.result) {
    case ExportOutcome::Result::Written:
        m_context.prompter.message(this, QStringLiteral("saved to program path/dic.csv"));
        break;
    case ExportOutcome::Result::Cancelled:
        break;
    case ExportOutcome::Result::Failed:
        m_context.prompter.message(this, QStringLiteral("The export failed: ") + outcome.error
                                             + QStringLiteral("\r\nDIC.csv was left as it was."));
        break;
    }
}

void FormMain::openControlPanel()
{
    if (m_context.user.auth < Authority::Administrator) {
        m_context.prompter.message(this, QStringLiteral("You Can not Log into this window it need auth code above 9"));
        return;
    }
    if (!m_children.administration)
        return;
    const std::unique_ptr<QDialog> window = m_children.administration(m_context, this);
    if (window)
        m_context.prompter.openModal(window.get());
}

void FormMain::openNewsEditor()
{
    if (m_context.user.auth < Authority::TopAdministrator)
        return;
    Form_Add_News editor(m_context, m_news, this);
    m_context.prompter.openModal(&editor);
}

void FormMain::setVersion()
{
    if (m_context.user.auth < Authority::TopAdministrator)
        return;
    const double version
        = RoundHalfEven(LeadingNumber(m_context.prompter.askText(this, QStringLiteral("Enter New Version No for database"))));
    if (version < 1 || version > 100)
        return;
    bool written = false;
    {
        BusyCursor busy;
        written = WriteServerVersion(m_context.server, static_cast<qint16>(version));
    }
    if (!written)
        return;
    m_context.prompter.message(this, QStringLiteral("Done"));
    m_context.prompter.exitProgram(0);
}

void FormMain::signInOrOut()
{
    // Any identifier but 0 is signed in, a negative one too.
    if (!m_context.user.signedIn()) {
        runConnectSequence();
        return;
    }
    // Back to the guest account: the next LOG IN starts from it.
    m_context.server.close();
    m_context.server.setSettings(m_context.settings.server);
    m_context.user.signOut();
    showTeamEntries();
    m_context.prompter.message(this, QStringLiteral("Bye!"));
}

void FormMain::showWebsite()
{
    m_context.prompter.message(this, m_context.settings.website);
}

void FormMain::showTelephones()
{
    m_context.prompter.message(this, m_context.settings.telephone1 + QLatin1Char('-') + m_context.settings.telephone2);
}

void FormMain::showAbout()
{
    m_context.prompter.message(this, QStringLiteral("Version is  : ") + QString::number(ClientVersion)
                                         + QStringLiteral("     Subversion is : ") + QStringLiteral(" 0.3")
                                         + QStringLiteral("    Date = 28-11-2014"));
}

void FormMain::openUpgradePage()
{
    OpenInShell(m_context.desktop, m_context.settings.website + QStringLiteral("/1251"));
}

} // namespace rovanta
