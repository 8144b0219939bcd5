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

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyledItemDelegate>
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

// Gives every line the list's width: the list takes the first line's size for every line, and a first
// question of a thousand pixels would make every line that wide, its text never cut.
class LineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return { 0, QStyledItemDelegate::sizeHint(option, index).height() };
    }
};

} // namespace

QuestionListView::QuestionListView(QWidget* parent)
    : QListView(parent)
{
    setItemDelegate(new LineDelegate(this));
}

int QuestionListView::lineWidth() const
{
    // The style draws an item's text inside the item, less a margin at each end; an item is as wide as the
    // list's viewport.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return std::max(0, viewport()->width() - 2 * margin);
}

bool QuestionListView::viewportEvent(QEvent* event)
{
    const bool handled = QListView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        emit lineWidthChanged();
    return handled;
}

void QuestionListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // A page of lines that came changes no line's size (every line is one line high and as wide as the
    // list), so the list is only painted again. The list view's own handling lays every item of the list
    // out again, which on a list of most of the base costs the window more than drawing the page.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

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
    connect(m_list, &QuestionListView::lineWidthChanged, this, [this]() { m_model->setLineWidth(m_list->lineWidth()); });
    // A new list ends the fetch of the old one's lines, should one still be on its way.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { m_heads.cancel(); });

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
    // The list's own link is made meanwhile, so that the first lines of the new list wait for no connect.
    m_heads.open(m_context.server);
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

namespace {

// A batch of pages as fetched: the start of each question, and the lines in view cut to the list's width.
struct FetchedLines
{
    DbResult<QHash<qint64, QString>> heads;
    QHash<qint64, QString> lines;
};

// Fetches the start of the questions `ids`, and cuts the lines of those in `shown` to `width` with `font`.
FetchedLines fetchLines(ServerConnection& link, const QuestionIds& ids, const QuestionIds& shown, ItemText itemText,
                        const QFont& font, int width)
{
    FetchedLines fetched { FetchHeads(link, ids, QuestionListModel::ShownCharacters, itemText), {} };
    // The pages only read: a batch whose link the server ended under it (a restart, a link ended by an
    // administrator) is asked once more, on a link made again, rather than left blank until its lines are
    // shown again. Work called off is not.
    if (!fetched.heads.ok() && ServerConnection::isLostLinkError(fetched.heads.error().number) && !link.calledOff())
        fetched.heads = FetchHeads(link, ids, QuestionListModel::ShownCharacters, itemText);
    if (!fetched.heads.ok() || width <= 0)
        return fetched;
    // Cut here, as the list would cut them: laying out the whole start of each question to find where to cut
    // it is most of what drawing new lines costs the window's thread. Only the lines in view: the others come
    // into view a few at a time, and the list cuts them then.
    const QFontMetrics metrics(font);
    const QHash<qint64, QString>& heads = fetched.heads.value();
    fetched.lines.reserve(static_cast<qsizetype>(shown.size()));
    for (const qint64 id : shown) {
        const auto head = heads.constFind(id);
        if (head != heads.cend())
            fetched.lines.insert(id, metrics.elidedText(QuestionListModel::oneLine(*head), Qt::ElideRight, width));
    }
    return fetched;
}

} // namespace

void FormSearch::fetchHeads()
{
    const QList<QuestionListModel::Wanted> wanted = m_model->takeWanted();
    if (wanted.isEmpty())
        return;
    // The pages the view asked for together come in one statement, and are drawn in one paint.
    QuestionIds ids;
    for (const QuestionListModel::Wanted& page : wanted)
        ids.insert(ids.end(), page.ids.begin(), page.ids.end());
    // The lines in view among them.
    const QModelIndex top = m_list->indexAt(QPoint(0, 0));
    const QModelIndex bottom = m_list->indexAt(QPoint(0, m_list->viewport()->height() - 1));
    const int firstShown = top.isValid() ? top.row() : 0;
    const int lastShown = bottom.isValid() ? bottom.row() : m_model->rowCount() - 1;
    QuestionIds shown;
    for (const QuestionListModel::Wanted& page : wanted) {
        const int first = std::max(firstShown, page.page * QuestionListModel::PageRows);
        const int last = std::min(lastShown, page.page * QuestionListModel::PageRows
                                                 + static_cast<int>(page.ids.size()) - 1);
        for (int row = first; row <= last; ++row)
            shown.push_back(m_model->questionId(row));
    }
    const ItemText itemText = m_model->itemText();
    const int width = m_list->lineWidth();
    m_model->setLineWidth(width);
    m_heads.post(
        m_context.server, this,
        [ids, shown, itemText, font = m_list->font(), width](ServerConnection& link) {
            return fetchLines(link, ids, shown, itemText, font, width);
        },
        // A page of an older list is dropped by the list. A failed page's lines stay blank and are asked for
        // again when next shown; opening one says what failed.
        [model = m_model, wanted, width](const std::optional<FetchedLines>& fetched) {
            for (const QuestionListModel::Wanted& page : wanted) {
                if (fetched && fetched->heads.ok())
                    model->setHeads(page.generation, page.page, fetched->heads.value(), fetched->lines, width);
                else
                    model->headsFailed(page.generation, page.page);
            }
        });
}

void FormSearch::reject()
{
    m_work.cancel();
    m_heads.close();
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
