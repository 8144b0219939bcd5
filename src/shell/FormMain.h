#pragma once

#include "news/NewsList.h"
#include "shell/ChildWindows.h"
#include "ui/CommandGuard.h"

#include <QMainWindow>

class QAction;
class QTimer;

namespace rovanta {

struct AppContext;
class ClickLabel;

// The start-up window, open for the life of the process. Nothing reaches the server until LOG IN.
class FormMain : public QMainWindow
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    FormMain(AppContext& context, ChildWindows children = {}, QWidget* parent = nullptr);
    const NewsList& news() const { return m_news; }

    // LOG IN: open the link, load the news, check the version the server requires, then sign in.
    void runConnectSequence();

    void openSearch();
    void openAsk();
    void showDdiNotice();
    void stepTicker();
    void openNewsReader();

    // The menu's commands.
    void exportQuestions();
    void openControlPanel();
    void openNewsEditor();
    void openReports();
    void setVersion();
    void signInOrOut();
    void showWebsite();
    void showTelephones();
    void showAbout();
    void openUpgradePage();

    // Where the export writes: the current directory's DIC.csv unless a test says otherwise.
    void setExportPath(const QString& path) { m_exportPath = path; }

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    void buildMenu();
    // The team's entries show only to the team: they follow the signed-in member's level.
    void showTeamEntries();

    AppContext& m_context;
    ChildWindows m_children;
    // The news as loaded at the last sign-in: the ticker runs through it and the news editor offers its
    // titles.
    NewsList m_news;
    ClickLabel* m_newsTitle = nullptr;
    QTimer* m_timer = nullptr;
    QAction* m_reportsEntry = nullptr;
    QString m_exportPath = QStringLiteral("DIC.csv");
};

} // namespace rovanta
