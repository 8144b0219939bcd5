#include "questions/FormSearch.h"

#include "questions/FormShowQuest.h"
#include "questions/QuestionListModel.h"
#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/ClickLabel.h"
#include "ui/FFFDay.h"
#include "ui/Fonts.h"
#include "ui/Prompter.h"
#include "ui/TextHelpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace rovanta {

namespace {

const QString TeamOnly = QStringLiteral("For rovanta team only");

ClickLabel* searchLabel(QWidget* parent, const QString& name, const QString& caption, const QString& tip)
{
    auto* label = new ClickLabel(caption, parent);
    label->setObjectName(name);
    label->setToolTip(tip);
    label->setCursor(Qt::PointingHandCursor);
    label->setFont(QFont(SansSerifFont, 10, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: #0b4f6c; padding: 2px 5px;"));
    return label;
}

} // namespace

void QuestionListView::keyboardSearch(const QString&)
{
    // Looking for a line that starts with the typed letters would read every line, and so fetch the start of
    // every question listed; the list only shows what it has fetched.
}

void QuestionListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before)
        emit questionChosen(after);
}

FormSearch::FormSearch(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FormSearch"));
    setWindowTitle(QStringLiteral("DIC Space"));
    resize(900, 560);

    auto* menuBar = new QMenuBar(this);
    auto* control = menuBar->addMenu(QStringLiteral("Control"));
    control->setObjectName(QStringLiteral("mnucontrol"));
    const auto addItem = [&](const QString& name, const QString& caption, void (FormSearch::*run)()) {
        QAction* action = control->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, m_commands.slot(this, run));
    };
    addItem(QStringLiteral("mnubetween"), QStringLiteral("serach between"), &FormSearch::searchBetween);
    addItem(QStringLiteral("mnu345734534"), QStringLiteral("Unanswered"), &FormSearch::searchUnanswered);
    addItem(QStringLiteral("mnu_Answer_Giver_Work"), QStringLiteral("Answer Giver Work"),
            &FormSearch::searchAnswerGiverWork);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("tttSearchQuest"));
    m_search->setFont(QFont(ArabicFont, 11));
    m_search->setMinimumWidth(260);

    auto* row = new QHBoxLayout;
    row->addWidget(m_search, 1);
    struct FieldLabel
    {
        int index;
        const char* caption;
        const char* tip;
    };
    const FieldLabel fields[] = { { 1, "questions", "Search In Quastions" },
                                  { 2, "Answers", "Search In Answers" },
                                  { 3, "References", "Search In References" },
                                  { 5, "Q.Class", "Search In Catigories of questions" },
                                  { 6, "Speciality", "Search In Specialities of requesters" } };
    for (const FieldLabel& field : fields) {
        auto* label = searchLabel(this, QStringLiteral("LLLSearch"),
                                  QLatin1String(field.caption), QLatin1String(field.tip));
        // One control array: the index, not the caption, chooses the column.
        label->setProperty("index", field.index);
        const int index = field.index;
        connect(label, &ClickLabel::clicked, this, m_commands.slot([this, index]() { searchInColumn(index); }));
        row->addWidget(label);
    }
    const auto addLabel = [&](const QString& name, const QString& caption, const QString& tip,
                              void (FormSearch::*run)()) {
        auto* label = searchLabel(this, name, caption, tip);
        connect(label, &ClickLabel::clicked, this, m_commands.slot(this, run));
        row->addWidget(label);
    };
    addLabel(QStringLiteral("Label6"), QStringLiteral("In Any"), QStringLiteral("Search In all feilds"),
             &FormSearch::searchInAnyField);
    addLabel(QStringLiteral("Label1"), QStringLiteral("Me"), QStringLiteral("Search In all feilds"),
             &FormSearch::searchMine);
    addLabel(QStringLiteral("LLLRecent"), QStringLiteral("Recent"), QStringLiteral("show last add questions"),
             &FormSearch::searchRecent);
    addLabel(QStringLiteral("Label2"), QStringLiteral("<>"), QStringLiteral("show last add questions"),
             &FormSearch::flipReadingOrder);

    m_model = new QuestionListModel(this);
    m_list = new QuestionListView(this);
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setFont(QFont(ArabicFont, 11));
    // Every item is one line: the view lays out only what it shows, however long the list.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setModel(m_model);
    const auto open = [this](const QModelIndex& index) { m_commands.run([&]() { openListed(index.row()); }); };
    connect(m_list, &QListView::clicked, this, open);
    connect(m_list, &QuestionListView::questionChosen, this, open);
    connect(m_model, &QuestionListModel::headsWanted, this, &FormSearch::fetchHeads);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(row);
    layout->addWidget(m_list, 1);
}

void FormSearch::ClearResults()
{
}

void FormSearch::runSearch(const std::function<SearchResult(ServerConnection& link, const StatementRan&)>& search,
                           bool callClearResults)
{
    // Only once the statement has run does the list empty: a failed statement leaves it as it was. The
    // worker says so, and the list empties on the window's thread.
    const StatementRan emptyList = [this, callClearResults]() {
        QMetaObject::invokeMethod(
            this,
            [this, callClearResults]() {
                m_model->clear();
                if (callClearResults)
                    ClearResults();
            },
            Qt::QueuedConnection);
    };
    std::optional<SearchResult> done = [&]() {
        BusyCursor busy;
        return m_work.run(m_context.server, [&](ServerConnection& link) { return search(link, emptyList); });
    }();
    SearchResult result;
    if (done)
        result = std::move(*done);
    else
        result.failure = WorkerLink::notOpen();
    // Rows that came before a failure stay listed.
    if (result.statementRan)
        m_model->setRows(std::move(result.rows), result.itemText);
    // The window was closed meanwhile: nothing to say of it.
    if (m_work.cancelled())
        return;
    if (!result.ok()) {
        const DbError& error = result.error();
        m_context.prompter.message(this, error.text.isEmpty() ? error.number : error.text);
    }
}

void FormSearch::fetchHeads()
{
    // One fetch at a time: pages asked for meanwhile are taken when it is done.
    if (m_fetchingHeads)
        return;
    const QScopedValueRollback<bool> fetching(m_fetchingHeads, true);
    for (;;) {
        const QList<QuestionListModel::Wanted> wanted = m_model->takeWanted();
        if (wanted.isEmpty())
            return;
        const ItemText itemText = m_model->itemText();
        using Heads = DbResult<QHash<qint64, QString>>;
        // Off the window's thread, like the searches: a slow or vanished server keeps the list painting.
        const std::optional<std::vector<Heads>> done = m_heads.run(m_context.server, [&](ServerConnection& link) {
            std::vector<Heads> fetched;
            for (const QuestionListModel::Wanted& page : wanted) {
                fetched.push_back(FetchHeads(link, page.ids, QuestionListModel::ShownCharacters, itemText));
                if (!fetched.back().ok())
                    break;
            }
            return fetched;
        });
        if (m_heads.cancelled()) {
            // The window is closing; shown again, it asks for these pages afresh.
            for (const QuestionListModel::Wanted& page : wanted)
                m_model->headsFailed(page.generation, page.page);
            return;
        }
        // A failed page's lines stay blank and are asked for again when next shown; opening one says what
        // failed. Pages asked for meanwhile are fetched all the same: nothing else would ask for them.
        for (qsizetype n = 0; n < wanted.size(); ++n) {
            const QuestionListModel::Wanted& page = wanted.at(n);
            if (done && static_cast<size_t>(n) < done->size() && done->at(static_cast<size_t>(n)).ok()) {
                m_model->setHeads(page.generation, page.page, done->at(static_cast<size_t>(n)).value());
            } else {
                m_model->headsFailed(page.generation, page.page);
            }
        }
    }
}

void FormSearch::reject()
{
    m_work.cancel();
    m_heads.cancel();
    QDialog::reject();
}

void FormSearch::searchInColumn(int labelIndex)
{
    const QString text = m_search->text();
    const QString column = SearchColumn(labelIndex);
    if (CharacterCount(text) < 2 || column.isEmpty())
        return;
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchInColumn(link, column, text, ran); },
              true);
}

void FormSearch::searchInAnyField()
{
    const QString text = m_search->text();
    if (CharacterCount(text) < 3)
        return;
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchInAnyField(link, text, ran); }, false);
}

void FormSearch::searchMine()
{
    const QString name = m_context.user.name;
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchByQuester(link, name, ran); }, true);
}

void FormSearch::searchRecent()
{
    // Today and the six days before it, across month and year ends.
    const double since = TodayStamp(m_context.clock.today().addDays(-6));
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchSince(link, since, ran); }, true);
}

bool FormSearch::teamMember()
{
    if (m_context.user.auth >= Authority::Team)
        return true;
    m_context.prompter.message(this, TeamOnly);
    return false;
}

void FormSearch::searchUnanswered()
{
    if (!teamMember())
        return;
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchByAnswerGiver(link, 0, ran); }, true);
}

void FormSearch::searchAnswerGiverWork()
{
    if (!teamMember())
        return;
    // The busy cursor stays on while the giver is asked for; the search puts up its own.
    const double giver = [this]() {
        BusyCursor busy;
        return LeadingNumber(m_context.prompter.askText(this, QStringLiteral("Insert Giver ID")));
    }();
    if (giver == 0)
        return;
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchByAnswerGiver(link, giver, ran); },
              true);
}

double FormSearch::pickDate()
{
    FFFDay picker(m_context.prompter, m_context.pickedDate, this);
    m_context.prompter.openModal(&picker);
    return m_context.pickedDate;
}

void FormSearch::searchBetween()
{
    const double from = pickDate();
    const double to = pickDate();
    if (from == 0 || to == 0)
        return;
    if (!teamMember())
        return;
    runSearch([&](ServerConnection& link, const StatementRan& ran) { return SearchBetween(link, from, to, ran); },
              true);
}

void FormSearch::flipReadingOrder()
{
    m_list->setLayoutDirection(m_list->layoutDirection() == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
}

void FormSearch::openListed(int row)
{
    // A second click while a question is opening, or while its viewer is open, opens nothing more.
    if (m_opening || row < 0 || row >= m_model->rowCount())
        return;
    const QScopedValueRollback<bool> opening(m_opening, true);
    const qint64 questid = m_model->questionId(row);
    const ItemText itemText = m_model->itemText();
    const DbResult<bool> loaded = [&]() {
        BusyCursor busy;
        return LoadQuestion(m_context.server, questid, itemText, m_context.selected);
    }();
    // A row deleted since it was listed cannot be shown either.
    if (!loaded.ok() || !loaded.value()) {
        m_context.prompter.message(this, QStringLiteral("Failed to get data from DIC server,Try again"));
        return;
    }
    FormShowQuest viewer(m_context, this);
    m_context.prompter.openModal(&viewer);
}

} // namespace rovanta
