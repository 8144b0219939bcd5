#pragma once

#include "questions/QuestionStore.h"
#include "server/DbResult.h"
#include "server/Worker.h"
#include "ui/CommandGuard.h"

#include <QDialog>
#include <QListView>

#include <functional>

class QLineEdit;

namespace rovanta {

struct AppContext;
class QuestionListModel;

// The result list: reports an item the user opens by clicking it or by moving to it with the keys. Every
// line is as wide as the list, whatever the first question holds, and its text is cut at the list's edge.
class QuestionListView : public QListView
{
    Q_OBJECT

public:
    explicit QuestionListView(QWidget* parent = nullptr);

    void keyboardSearch(const QString& search) override;
    // The width a line's text has.
    int lineWidth() const;

signals:
    void questionChosen(const QModelIndex& index);
    void lineWidthChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};

// "DIC Space": finds questions and opens the one the user picks in the viewer.
class FormSearch : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    explicit FormSearch(AppContext& context, QWidget* parent = nullptr);

    // Everything a search resets besides the list itself: there is nothing else.
    void ClearResults();

    // The searches, as their labels and menu items run them.
    void searchInColumn(int labelIndex);
    void searchInAnyField();
    void searchMine();
    void searchRecent();
    void searchUnanswered();
    void searchAnswerGiverWork();
    void searchBetween();
    void flipReadingOrder();

    // Opens the listed question at `row` in the viewer.
    void openListed(int row);

    QuestionListModel* results() const { return m_model; }

    // Closing the window while a search runs ends its statement on the server.
    void reject() override;

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    // Runs `search` off the window's thread, on a link of its own, with the hook that empties the list
    // once its statement has run.
    void runSearch(const std::function<SearchResult(ServerConnection& link, const StatementRan&)>& search,
                   bool callClearResults);
    // Asks for the start of the questions the list shows and lacks; they come later, fetched off the
    // window's thread on the list's kept link, the lines in view cut to the list's width there too.
    void fetchHeads();
    bool teamMember();
    double pickDate();

    AppContext& m_context;
    QLineEdit* m_search = nullptr;
    QuestionListView* m_list = nullptr;
    QuestionListModel* m_model = nullptr;
    bool m_opening = false;
    WorkerLink m_work;
    // The list's lines come over it; made when a search starts, closed with the window.
    KeptLink m_heads;
};

} // namespace rovanta
