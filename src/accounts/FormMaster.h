#pragma once

#include "accounts/AccountStore.h"
#include "server/DbResult.h"
#include "server/Worker.h"
#include "ui/CommandGuard.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QTableView;

namespace rovanta {

struct AppContext;
class UserGridModel;

// "DIC Control Pannel": lists accounts in a grid and runs the account commands.
class FormMaster : public QDialog
{
    Q_OBJECT

public:
    // The window's one-command-at-a-time guard, which every control's command runs through.
    CommandGuard& commands() { return m_commands; }
    explicit FormMaster(AppContext& context, QWidget* parent = nullptr);

    // The listings.
    void listLastWeek();
    void listBetweenDates();
    void listByName();
    void listByAddress();

    // The account commands.
    void deleteAccounts();
    void changeAuth();
    void changeName();
    void createGhost();

    // Shows the fields of the grid's row `row` in the labels.
    void showRow(int row);

    UserGridModel* grid() const { return m_grid; }

    // Closing the window while a listing runs ends its statement on the server.
    void reject() override;

private:
    // Every control's command runs through it: one command at a time.
    CommandGuard m_commands;
    // The account listings' work off the window's thread.
    WorkerLink m_work;
    void FillUserGrid(const std::function<DbResult<AccountRows>(ServerConnection& link)>& listing);
    bool administrator();
    double askNumber(const QString& prompt);
    double pickDate();

    AppContext& m_context;
    QLineEdit* m_search = nullptr;
    QTableView* m_view = nullptr;
    UserGridModel* m_grid = nullptr;
    QLabel* m_syid = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_tel = nullptr;
    QLabel* m_email = nullptr;
};

// Centres every column of the grid across, at the top of its cells.
void AlignGridColumns(QTableView* grid);

} // namespace rovanta
