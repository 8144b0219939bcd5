/*
 * Builds the administration window and runs its account listings. Every button and every grid
 * click goes through the command guard, so only one command runs at a time. Each listing first
 * checks the user's authority. It then hands a server query to FillUserGrid, which runs it through
 * the worker link under a busy cursor and either loads the rows into the grid model or shows the
 * error. reject cancels a listing that is still running, and clicking a grid row copies four of
 * its cells into the labels below the grid.
 */
#include "accounts/FormMaster.h"

#include "accounts/UserGridModel.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/FFFDay.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/QuilButton.h"
#include "ui/TextHelpers.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace rovanta {

// The header takes the same alignment that the model returns for every cell's TextAlignmentRole.
void AlignGridColumns(QTableView* grid)
{
    // The model gives every cell the same alignment; the header follows it.
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

FormMaster::FormMaster(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FormMaster"));
    setWindowTitle(QStringLiteral("DIC Control Pannel"));
    resize(860, 600);

    // Auto-default is off so that Enter in the search box does not press a button; each click runs
    // its member function through the guard.
    const auto button = [this](const QString& name, const QString& caption, void (FormMaster::*run)()) {
        auto* push = new QPushButton(caption, this);
        push->setObjectName(name);
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, m_commands.slot(this, run));
        return push;
    };
    auto* lastWeek = button(QStringLiteral("Command1"), QStringLiteral("Last week"), &FormMaster::listLastWeek);
    auto* between = button(QStringLiteral("Command6"), QStringLiteral("ما بين تاريخين"), &FormMaster::listBetweenDates);
    auto* byName = button(QStringLiteral("Command7"), QStringLiteral("في الاسم"), &FormMaster::listByName);
    auto* byAddress = button(QStringLiteral("Command8"), QStringLiteral("في المحافظة"), &FormMaster::listByAddress);
    auto* remove = button(QStringLiteral("Command3"), QStringLiteral("Delete"), &FormMaster::deleteAccounts);
    auto* auth = button(QStringLiteral("Command4"), QStringLiteral("Change AUTH"), &FormMaster::changeAuth);
    auto* rename = button(QStringLiteral("Command5"), QStringLiteral("Change Name"), &FormMaster::changeName);
    auto* ghost = button(QStringLiteral("Command2"), QStringLiteral("Create GHOST"), &FormMaster::createGhost);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("TttSearch"));
    m_search->setFont(QFont(ArabicFont, 11));

    auto* warning
        = new QLabel(QStringLiteral("Be Carefull,this window  will reach and alter all users informaion"), this);
    warning->setObjectName(QStringLiteral("Label1"));
    warning->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));

    m_grid = new UserGridModel(this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("xxx"));
    m_view->setModel(m_grid);
    // Read-only rows, one selected at a time: the grid only shows listings and picks a row for
    // showRow.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->setWordWrap(false);
    // Each column's width is the model's width in twips, converted to pixels.
    for (int column = 0; column < UserGridModel::Columns; ++column)
        m_view->setColumnWidth(column, QuilButton::twipsToPixels(static_cast<float>(UserGridModel::widthTwips(column))));
    AlignGridColumns(m_view);
    // A click shows that row's fields, going through the guard like the buttons.
    connect(m_view, &QTableView::clicked, this,
            [this](const QModelIndex& index) { m_commands.run([&]() { showRow(index.row()); }); });

    const auto valueLabel = [this](const QString& name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        // Names and addresses come from the server: shown as written, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMinimumWidth(120);
        return label;
    };
    m_syid = valueLabel(QStringLiteral("LLLSyId"));
    m_name = valueLabel(QStringLiteral("LLLName"));
    m_tel = valueLabel(QStringLiteral("LLLTel"));
    m_email = valueLabel(QStringLiteral("LLLEmail"));

    // The grid spans all four columns in row 3, which is the only row that stretches, so resizing
    // the window grows only the grid.
    auto* layout = new QGridLayout(this);
    layout->addWidget(warning, 0, 0, 1, 4);
    layout->addWidget(m_search, 1, 0, 1, 2);
    layout->addWidget(byName, 1, 2);
    layout->addWidget(byAddress, 1, 3);
    layout->addWidget(lastWeek, 2, 0);
    layout->addWidget(between, 2, 1);
    layout->addWidget(m_view, 3, 0, 1, 4);
    layout->addWidget(m_syid, 4, 0);
    layout->addWidget(m_name, 4, 1);
    layout->addWidget(m_tel, 4, 2);
    layout->addWidget(m_email, 4, 3);
    layout->addWidget(remove, 5, 0);
    layout->addWidget(auth, 5, 1);
    layout->addWidget(rename, 5, 2);
    layout->addWidget(ghost, 5, 3);
    layout->setRowStretch(3, 1);
}

bool FormMaster::administrator()
{
    // The window may outlive the authority that opened it (a sign-out, a lowered level): every command
    // asks again.
    if (m_context.user.auth >= Authority::Administrator)
        return true;
    m_context.prompter.message(this, QStringLiteral("You Can not Log into this window it need auth code above 9"));
    return false;
}

void FormMaster::FillUserGrid(const std::function<DbResult<AccountRows>(ServerConnection& link)>& listing)
{
    // The listing runs off the window's thread, on a link of its own: a large one keeps no window grey.
    std::optional<DbResult<AccountRows>> done = [&]() {
        BusyCursor busy;
        // An empty optional from run means no result came back; it is turned into a not-open error
        // below and reported like any other failure.
        return m_work.run(m_context.server, listing);
    }();
    // The window was closed meanwhile: nothing more to show.
    if (m_work.cancelled())
        return;
    DbResult<AccountRows> rows = done ? std::move(*done) : DbResult<AccountRows>(WorkerLink::notOpen());
    if (!rows.ok()) {
        const DbError& error = rows.error();
        // The server's error text is shown, or its number when the text is empty.
        m_context.prompter.message(this, error.text.isEmpty() ? error.number : error.text);
        return;
    }
    // The new listing replaces the grid's rows whole.
    m_grid->fill(std::move(rows.value()));
}

// The running listing is cancelled before the window closes; Escape also arrives here, because
// QDialog sends it to reject.
void FormMaster::reject()
{
    m_work.cancel();
    QDialog::reject();
}

void FormMaster::listLastWeek()
{
    if (!administrator())
        return;
    // The last seven calendar days, today among them, across month and year ends.
    const double since = TodayStamp(m_context.clock.today().addDays(-6));
    // Example: on 15 March, since is the stamp of 9 March, six days back.
    FillUserGrid([&](ServerConnection& link) { return AccountsSince(link, since); });
}

// Opens the day picker modally and returns whatever date the context holds once it closes.
double FormMaster::pickDate()
{
    FFFDay picker(m_context.prompter, m_context.pickedDate, this);
    m_context.prompter.openModal(&picker);
    return m_context.pickedDate;
}

void FormMaster::listBetweenDates()
{
    if (!administrator())
        return;
    // Two pickers open in turn: the first gives the start, the second the end.
    const double from = pickDate();
    const double to = pickDate();
    constexpr double Earliest = 20000101;
    // Either date before 20000101, or a start after the end such as 20140916 then 20140608, is
    // refused, and the search box is filled with the expected form.
    if (from < Earliest || to < Earliest || from > to) {
        m_context.prompter.message(this, QStringLiteral("Ypur search must be like this  20140608-20140916"));
        m_search->setText(QStringLiteral("20140608 - 20140916"));
        return;
    }
    // The chosen dates are shown to the user before the listing runs.
    m_context.prompter.message(this, StampText(from) + QStringLiteral("     ") + StampText(to));
    FillUserGrid([&](ServerConnection& link) { return AccountsBetween(link, from, to); });
}

void FormMaster::listByName()
{
    if (!administrator())
        return;
    const QString fragment = m_search->text();
    // A fragment shorter than two characters is refused and the search box is cleared.
    if (CharacterCount(fragment) < 2) {
        m_context.prompter.message(this, QStringLiteral("ضع حرفين علي الاقل من اسم الصيدلي"));
        m_search->clear();
        return;
    }
    FillUserGrid([&](ServerConnection& link) { return AccountsByName(link, fragment); });
}

void FormMaster::listByAddress()
{
    if (!administrator())
        return;
    const QString fragment = m_search->text();
    // Same rule as listByName, except that the box is given a sample fragment instead of being
    // cleared.
    if (CharacterCount(fragment) < 2) {
        m_context.prompter.message(this, QStringLiteral("ضع حرفين علي الاقل من اسم المحافظة او المركز"));
        m_search->setText(QStringLiteral("كفر"));
        return;
    }
    FillUserGrid([&](ServerConnection& link) { return AccountsByAddress(link, fragment); });
}

// Columns follow the model's table: 0 name, 1 identifier, 5 telephone, 6 email; a row out of range
// gives empty labels, because cell returns an empty string for it.
void FormMaster::showRow(int row)
{
    // The identifier and the name, where they belong; the password column is never shown here.
    m_syid->setText(m_grid->cell(row, 1));
    m_name->setText(m_grid->cell(row, 0));
    m_tel->setText(m_grid->cell(row, 5));
    m_email->setText(m_grid->cell(row, 6));
}

} // namespace rovanta
