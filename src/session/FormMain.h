#pragma once

#include "session/ChildWindows.h"

#include <QMainWindow>

class QTimer;

namespace rovanta {

struct AppContext;
class ClickLabel;

// The start-up window, open for the life of the process. Nothing reaches the server until LOG IN.
class FormMain : public QMainWindow
{
    Q_OBJECT

public:
    FormMain(AppContext& context, ChildWindows children = {}, QWidget* parent = nullptr);

    // LOG IN: open the link, load the news, check the version the server requires, then sign in.
    void runConnectSequence();

    void openSearch();
    void openAsk();
    void showDdiNotice();
    void stepTicker();
    void openNewsReader();

private:
    AppContext& m_context;
    ChildWindows m_children;
    ClickLabel* m_newsTitle = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace rovanta
