/*
 * Builds a report dialog: a bar holding the range buttons, the period list and Show, then a
 * scrolling grid of six sections, each with a title, three save buttons, a chart view and a table.
 * On the first show a zero timer starts load, which has m_work run LoadCentreReport on the server
 * while a busy cursor shows. showReport then fills every table from reportTable, and
 * applyDirection builds every chart again through makeChart, barChart and topAndRest. A later
 * change of layout direction builds the charts again. The save buttons go through saveFile, which
 * does nothing until a report has loaded.
 */
#include "reports/FormReports.h"

#include "reports/ReportExport.h"
#include "session/AppContext.h"
#include "ui/BusyCursor.h"
#include "ui/FFFDay.h"
#include "ui/Prompter.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace rovanta {

namespace {

// A chart shows the largest few classes or team members; the rest are one bar, and the table holds all.
constexpr int ChartBars = 12;
// Longer labels are cut on the chart (never in the table).
constexpr int LabelCharacters = 28;

// Whether a text's first letter of a fixed direction is written left to right (digits and signs have none).
bool StartsLeftToRight(const QString& text)
{
    // Scans for the first letter with a strong direction. For "1-3 days" the digit, the dash and
    // the space have none, so 'd' decides and the answer is true.
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
            return true;
        case QChar::DirR:
        case QChar::DirAL:
            return false;
        default:
            break;
        }
    }
    // Covers an empty text or one of digits and signs only, such as "12": such a cell keeps the
    // table's own direction.
    return false;
}

// Each cell is laid out in its own text's direction, on the side where the table's other cells stand: in
// a right-to-left table an English label such as "1-3 days" would otherwise read "days 1-3", its number
// set apart by the surrounding direction.
class OwnDirectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only right-to-left tables change: a right-to-left or neutral text already reads
        // correctly there.
        if (option->direction == Qt::RightToLeft && StartsLeftToRight(option->text)) {
            option->direction = Qt::LeftToRight;
            // AlignAbsolute makes AlignRight mean the physical right, where a right-to-left
            // table's cells stand; the vertical bits of the old alignment are kept.
            option->displayAlignment = Qt::AlignAbsolute | Qt::AlignRight
                | (option->displayAlignment & Qt::AlignVertical_Mask);
        }
    }
};

// The table under a chart: read-only; Ctrl+C copies the chosen cells as lines of tab-separated values,
// which a spreadsheet or a document takes as a table.
class ReportTableWidget : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;

    QString selectedText() const
    {
        // Returns an empty text when nothing is chosen, so the clipboard is then emptied.
        const QModelIndexList chosen = selectedIndexes();
        if (chosen.isEmpty())
            return {};
        // Starts past the table's edges so that the first chosen cell narrows all four bounds.
        int top = rowCount(), bottom = -1, left = columnCount(), right = -1;
        for (const QModelIndex& index : chosen) {
            top = std::min(top, index.row());
            bottom = std::max(bottom, index.row());
            left = std::min(left, index.column());
            right = std::max(right, index.column());
        }
        QStringList lines;
        // A header line comes first when the choice reaches the top row or covers every cell, as
        // after select-all.
        if (top == 0 || chosen.size() == rowCount() * columnCount()) {
            QStringList headers;
            for (int column = left; column <= right; ++column)
                headers << horizontalHeaderItem(column)->text();
            lines << headers.join(QLatin1Char('\t'));
        }
        for (int row = top; row <= bottom; ++row) {
            QStringList cells;
            for (int column = left; column <= right; ++column) {
                const QTableWidgetItem* cell = item(row, column);
                // Cells inside the bounding rectangle that are not chosen give empty fields, so a
                // scattered choice keeps its columns in line. Choosing cells (0,0) and (2,1) gives
                // a header line and three lines of two fields, with only those two cells filled.
                cells << (cell && selectionModel()->isSelected(model()->index(row, column)) ? cell->text() : QString());
            }
            lines << cells.join(QLatin1Char('\t'));
        }
        // Every line, the last one included, ends in a newline.
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The copy is accepted and returned before the base class sees the key, so only this
        // tab-separated text reaches the clipboard.
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(selectedText());
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }
};

QString shortLabel(const QString& text)
{
    // simplified() folds runs of whitespace and line breaks into single spaces before the length
    // is measured.
    QString label = text.simplified();
    // A 40-character name keeps its first 27 characters plus an ellipsis, 28 in all.
    if (label.size() > LabelCharacters)
        label = label.left(LabelCharacters - 1) + QChar(0x2026);
    return label;
}

// Category names must differ: the axis drops a repeated one, and its bar with it.
QStringList uniqueLabels(const QStringList& labels)
{
    QStringList unique;
    std::set<QString> seen;
    for (const QString& label : labels) {
        // An empty name would be no label at all, so it becomes a single space.
        QString name = label.isEmpty() ? QStringLiteral(" ") : label;
        // Repeats are numbered from 2 until the name is free: "Smith", "Smith", "Smith" become
        // "Smith", "Smith (2)", "Smith (3)".
        for (int n = 2; seen.count(name); ++n)
            name = label + QStringLiteral(" (%1)").arg(n);
        seen.insert(name);
        unique << name;
    }
    return unique;
}

struct BarSet
{
    QString name;
    QList<qreal> values;
};

// Bars by category. Right to left, the categories run from the right (or the bars grow to the left),
// and the value axis stands on the right. The category axis cannot be turned round itself: the
// categories are given to it in the order they are to stand, from the left (or from the bottom, which
// for horizontal bars is the reverse of the order a reader looks for, from the top).
QChart* barChart(QStringList categories, std::vector<BarSet> sets, bool horizontal, bool rightToLeft,
                 const QString& valueFormat)
{
    // Categories and every set's values are reversed together, so each bar keeps its own name.
    // Only upright bars read left to right stay in the given order.
    if (horizontal || rightToLeft) {
        std::reverse(categories.begin(), categories.end());
        for (BarSet& set : sets)
            std::reverse(set.values.begin(), set.values.end());
    }
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(2, 2, 2, 2));
    // A legend is shown only when there are two or more sets to tell apart.
    chart->legend()->setVisible(sets.size() > 1);
    chart->legend()->setAlignment(Qt::AlignTop);
    QAbstractBarSeries* series = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                            : static_cast<QAbstractBarSeries*>(new QBarSeries);
    // Starts at zero, so negative values never pull the axis top below zero.
    qreal highest = 0;
    for (const BarSet& values : sets) {
        auto* set = new QBarSet(values.name);
        set->append(values.values);
        for (qreal value : values.values)
            highest = std::max(highest, value);
        series->append(set);
    }
    chart->addSeries(series);
    auto* names = new QBarCategoryAxis;
    names->append(uniqueLabels(categories));
    auto* counts = new QValueAxis;
    counts->setLabelFormat(valueFormat);
    const qreal top = std::ceil(highest);
    // For a highest value of 3.2 the top is 4, so the range is 0 to 4 with 5 ticks at 0, 1, 2, 3
    // and 4. An all-zero chart gets the range 0 to 1 with 2 ticks.
    if (top <= 10) {
        // Small counts: a tick at each whole number, none between them to round to the same label.
        counts->setRange(0, std::max<qreal>(top, 1));
        counts->setTickCount(int(std::max<qreal>(top, 1)) + 1);
    } else {
        // Above ten, 5% headroom is added and then rounded by Qt: a highest value of 57 asks for 0
        // to 59.85 before the nice numbers widen it.
        counts->setRange(0, highest * 1.05);
        counts->applyNiceNumbers();
    }
    if (horizontal) {
        chart->addAxis(counts, Qt::AlignBottom);
        chart->addAxis(names, rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    } else {
        chart->addAxis(names, Qt::AlignBottom);
        chart->addAxis(counts, rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        // More than twelve upright bars turn their labels on end so that the labels do not
        // overlap.
        if (categories.size() > 12)
            names->setLabelsAngle(-90);
    }
    // Attached after addAxis, since a series can only attach axes the chart already holds.
    series->attachAxis(names);
    series->attachAxis(counts);
    // Only horizontal bars right to left need the value axis turned, so that they grow leftwards.
    // Upright bars just move the axis to the right.
    counts->setReverse(horizontal && rightToLeft);
    return chart;
}

// The largest `ChartBars - 1` named, the rest as "Other".
void topAndRest(const QList<QStringList>& rows, int nameColumn, int valueColumn, QStringList& names,
                QList<qreal>& values)
{
    qreal rest = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A text that is not a number counts as 0.
        const qreal value = rows[i][valueColumn].toDouble();
        // With 15 rows, rows 0 to 10 are named (11 bars) and rows 11 to 14 are summed into
        // "Other", 12 bars in all. With 12 rows or fewer every row is named and no "Other" is
        // added. The rows are taken in the order given.
        if (rows.size() > ChartBars && i >= ChartBars - 1) {
            rest += value;
            continue;
        }
        names << shortLabel(rows[i][nameColumn]);
        values << value;
    }
    if (rows.size() > ChartBars) {
        names << QStringLiteral("Other");
        values << rest;
    }
}

} // namespace

FormReports::FormReports(AppContext& context, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("FormReports"));
    setWindowTitle(QStringLiteral("DIC Reports"));
    resize(1280, 900);
    // The starting range covers the current month and the eleven before it, from the first day of
    // the earliest of them up to today.
    m_to = m_context.clock.today();
    m_from = QDate(m_to.year(), m_to.month(), 1).addMonths(-11);

    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    outer->addLayout(bar);
    const auto button = [&](const QString& name, const QString& caption) {
        auto* pushButton = new QPushButton(caption, this);
        pushButton->setObjectName(name);
        // Not auto-default, so Enter in the dialog does not press whichever button has focus.
        pushButton->setAutoDefault(false);
        return pushButton;
    };
    auto* fromLabel = new QLabel(QStringLiteral("From"), this);
    m_fromButton = button(QStringLiteral("CmdFrom"), QString());
    auto* toLabel = new QLabel(QStringLiteral("To"), this);
    m_toButton = button(QStringLiteral("CmdTo"), QString());
    m_periodList = new QComboBox(this);
    m_periodList->setObjectName(QStringLiteral("CCCPeriod"));
    m_periodList->addItem(QStringLiteral("By month"));
    m_periodList->addItem(QStringLiteral("By week"));
    QPushButton* showButton = button(QStringLiteral("CmdShow"), QStringLiteral("Show"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LLLStatus"));
    m_status->setTextFormat(Qt::PlainText);
    bar->addWidget(fromLabel);
    bar->addWidget(m_fromButton);
    bar->addWidget(toLabel);
    bar->addWidget(m_toButton);
    bar->addWidget(m_periodList);
    bar->addWidget(showButton);
    bar->addWidget(m_status, 1);
    connect(m_fromButton, &QPushButton::clicked, this, m_commands.slot(this, &FormReports::pickFrom));
    connect(m_toButton, &QPushButton::clicked, this, m_commands.slot(this, &FormReports::pickTo));
    connect(showButton, &QPushButton::clicked, this, m_commands.slot(this, &FormReports::load));
    // activated fires only on a user's choice. setPeriod sets m_period itself, so the list and the
    // member stay in step. Index 1 is weekly and any other index is monthly.
    connect(m_periodList, &QComboBox::activated, this,
            [this](int index) { m_period = index == 1 ? ReportPeriod::Week : ReportPeriod::Month; });

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* sheet = new QWidget(scroll);
    auto* grid = new QGridLayout(sheet);
    // Titles are listed in the order of the Section values, and the array length is SectionCount.
    static const char* const titles[SectionCount]
        = { "Questions asked and answered", "Days from asking to answering", "Open questions by age",
            "Questions by class",           "Questions by requester",        "Answers by team member" };
    for (int section = 0; section < SectionCount; ++section) {
        SectionWidgets& widgets = m_sections[size_t(section)];
        auto* box = new QWidget(sheet);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        auto* head = new QHBoxLayout;
        widgets.title = new QLabel(QString::fromLatin1(titles[section]), box);
        widgets.title->setObjectName(QStringLiteral("LLLReport%1").arg(section));
        QFont bold = widgets.title->font();
        bold.setBold(true);
        widgets.title->setFont(bold);
        head->addWidget(widgets.title, 1);
        // The button's lambda copies section by value, so each button saves its own report even
        // though this helper captures the loop variable by reference.
        const auto saver = [&](const QString& kind, void (FormReports::*save)(int)) {
            // Small: three of them stand beside each report's title.
            auto* saveButton = new QToolButton(box);
            // Names such as "CmdCSV2": the first arg fills %1 with the kind, then the section
            // number fills %2.
            saveButton->setObjectName(QStringLiteral("Cmd%1%2").arg(kind).arg(section));
            saveButton->setText(kind);
            saveButton->setToolTip(QStringLiteral("Save this report as %1").arg(kind));
            connect(saveButton, &QToolButton::clicked, this,
                    m_commands.slot([this, save, section]() { (this->*save)(section); }));
            head->addWidget(saveButton);
        };
        saver(QStringLiteral("CSV"), &FormReports::saveCsv);
        saver(QStringLiteral("PNG"), &FormReports::savePng);
        saver(QStringLiteral("PDF"), &FormReports::savePdf);
        column->addLayout(head);
        widgets.chart = new QChartView(box);
        widgets.chart->setObjectName(QStringLiteral("ChartReport%1").arg(section));
        widgets.chart->setRenderHint(QPainter::Antialiasing);
        widgets.chart->setMinimumHeight(240);
        // Stretch 3 here against 2 for the table gives the chart three fifths of the section's
        // spare height.
        column->addWidget(widgets.chart, 3);
        auto* table = new ReportTableWidget(box);
        widgets.table = table;
        table->setObjectName(QStringLiteral("TableReport%1").arg(section));
        table->setItemDelegate(new OwnDirectionDelegate(table));
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->verticalHeader()->setVisible(false);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setMinimumHeight(130);
        column->addWidget(table, 2);
        // Two rows of three sections: section 4 goes to row 1, column 1.
        grid->addWidget(box, section / 3, section % 3);
    }
    scroll->setWidget(sheet);
    outer->addWidget(scroll, 1);
    // Puts the starting dates on the range buttons, which were made with no caption.
    showRange();
}

FormReports::~FormReports()
{
    // Cancels any count still running, so that load returns without touching the widgets being
    // destroyed.
    m_work.cancel();
}

void FormReports::setRange(const QDate& from, const QDate& to)
{
    // Neither end is checked here: load refuses a reversed range when it runs.
    m_from = from;
    m_to = to;
    showRange();
}

void FormReports::setPeriod(ReportPeriod period)
{
    m_period = period;
    m_periodList->setCurrentIndex(period == ReportPeriod::Week ? 1 : 0);
}

void FormReports::showRange()
{
    m_fromButton->setText(m_from.toString(Qt::ISODate));
    m_toButton->setText(m_to.toString(Qt::ISODate));
}

QString FormReports::status() const
{
    return m_status->text();
}

void FormReports::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show loads; later shows keep the report already there.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Once the window is on the screen: its frame and controls paint while the server counts.
    QTimer::singleShot(0, this, m_commands.slot(this, &FormReports::load));
}

bool FormReports::event(QEvent* event)
{
    // The base class handles the event first, so layoutDirection() already holds the new direction
    // when the charts are built again.
    const bool handled = QDialog::event(event);
    // Before the first report the charts are empty, so there is nothing to rebuild.
    if (event->type() == QEvent::LayoutDirectionChange && m_loaded)
        applyDirection();
    return handled;
}

void FormReports::reject()
{
    // Cancelled before closing, so that a load still waiting sees m_work.cancelled() and returns.
    m_work.cancel();
    QDialog::reject();
}

QDate FormReports::pickDate(const QDate& current)
{
    FFFDay picker(m_context.prompter, m_context.pickedDate, this);
    // The picker leaves its choice in m_context.pickedDate, which is read after the modal returns.
    m_context.prompter.openModal(&picker);
    // The stamp holds year, month and day as decimal digits: the year times 10000, plus the month
    // times 100, plus the day.
    const qint64 stamp = static_cast<qint64>(m_context.pickedDate);
    // Zero or less means no day was picked, and the old date stays.
    if (stamp <= 0)
        return current;
    // The picker's lists make any day number with any month: the 31st of a shorter month is its last day.
    const int year = int(stamp / 10000), month = int(stamp / 100 % 100), day = int(stamp % 100);
    const QDate first(year, month, 1);
    // A month outside 1 to 12, or a year QDate rejects, keeps the old date.
    if (!first.isValid())
        return current;
    // A day of 31 in a 30-day month gives the 30th; a day of 0 gives the 1st.
    return QDate(year, month, std::clamp(day, 1, first.daysInMonth()));
}

void FormReports::pickFrom()
{
    m_from = pickDate(m_from);
    showRange();
}

void FormReports::pickTo()
{
    m_to = pickDate(m_to);
    showRange();
}

void FormReports::load()
{
    // Checked before any server call, so a reversed range costs no round trip.
    if (m_to < m_from) {
        m_context.prompter.message(this, QStringLiteral("The first day comes after the last one."));
        return;
    }
    m_status->setText(QStringLiteral("Counting..."));
    // Copied first, so the worker reads fixed values even if the range or period changes while the
    // window keeps handling events.
    const QDate from = m_from, to = m_to, today = m_context.clock.today();
    const ReportPeriod period = m_period;
    // The lambda is called at once, so the busy cursor lasts exactly as long as the wait for the
    // server.
    std::optional<DbResult<CentreReport>> done = [&]() {
        BusyCursor busy;
        return m_work.run(m_context.server, [&](ServerConnection& link) {
            return LoadCentreReport(link, from, to, period, today);
        });
    }();
    // The window was closed meanwhile.
    if (m_work.cancelled())
        return;
    // An empty result from the worker is shown as a not-open link error.
    const DbResult<CentreReport> result = done ? std::move(*done) : DbResult<CentreReport>(WorkerLink::notOpen());
    if (!result.ok()) {
        m_status->setText(QStringLiteral("The reports could not be counted."));
        const DbError& error = result.error();
        // Shows the error's text, or its number when the text is empty.
        m_context.prompter.message(this, error.text.isEmpty() ? error.number : error.text);
        return;
    }
    showReport(result.value());
}

ReportTable FormReports::reportTable(int section) const
{
    switch (section) {
    case AskedAnswered:
        return AskedAnsweredTable(m_report);
    case Turnaround:
        return TurnaroundTable(m_report);
    case Backlog:
        return BacklogTable(m_report);
    case ByClassquest:
        return ClassquestTable(m_report);
    case ByClassrequester:
        return ClassrequesterTable(m_report);
    // Covers ByGiver and any other number, which all show the team member table.
    default:
        return GiverTable(m_report);
    }
}

QChart* FormReports::makeChart(int section) const
{
    // Read at build time, so a chart follows whatever direction the window had when applyDirection
    // last ran.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const ReportTable table = reportTable(section);
    QStringList names;
    switch (section) {
    case AskedAnswered: {
        BarSet asked { QStringLiteral("Asked"), {} }, answered { QStringLiteral("Answered"), {} };
        // Each period gives one group of two bars, asked beside answered.
        for (const PeriodFigures& figures : m_report.periods) {
            names << PeriodLabel(m_report, figures.start);
            asked.values << qreal(figures.asked);
            answered.values << qreal(figures.answered);
        }
        return barChart(names, { asked, answered }, false, rightToLeft, QStringLiteral("%d"));
    }
    case Turnaround: {
        BarSet median { QStringLiteral("Median days"), {} }, p90 { QStringLiteral("90th percentile days"), {} };
        for (const PeriodFigures& figures : m_report.periods) {
            // A period without a timed answer has no bars, and says so: a bar of no height alone would
            // read as answers given the day they were asked.
            QString name = PeriodLabel(m_report, figures.start);
            // Without a median the label gets a mark: one kind when nothing was answered, another
            // when answers exist but none was timed.
            if (!figures.medianDays)
                name += figures.answered == 0 ? NoAnswersMark() : NotTimedMark();
            names << name;
            median.values << figures.medianDays.value_or(0);
            p90.values << figures.p90Days.value_or(0);
        }
        // "%g" because the day figures can have fractions, where the count charts use "%d".
        return barChart(names, { median, p90 }, false, rightToLeft, QStringLiteral("%g"));
    }
    case Backlog: {
        BarSet open { QStringLiteral("Open questions"), {} };
        // Every age row becomes a bar, with no "Other": column 0 holds the label and column 1 the
        // count.
        for (const QStringList& row : table.rows) {
            names << row[0];
            open.values << row[1].toDouble();
        }
        return barChart(names, { open }, false, rightToLeft, QStringLiteral("%d"));
    }
    default: {
        // The other sections chart their last column, under that column's header, as horizontal
        // bars.
        BarSet counts { table.headers.last(), {} };
        topAndRest(table.rows, 0, int(table.headers.size()) - 1, names, counts.values);
        // Only for team members: the bar gets the number in column 1 when the name in column 0 is
        // empty. The test skips the last bar when it is "Other". The number is used uncut, while
        // names went through shortLabel.
        if (section == ByGiver) {
            // A team member by name, or by number where the account is gone.
            for (qsizetype i = 0; i < names.size() && i < table.rows.size(); ++i)
                if (table.rows[i][0].isEmpty() && !(table.rows.size() > ChartBars && i == names.size() - 1))
                    names[i] = table.rows[i][1];
        }
        return barChart(names, { counts }, true, rightToLeft, QStringLiteral("%d"));
    }
    }
}

void FormReports::showReport(const CentreReport& report)
{
    // The report is kept for the tables, the charts, the saves and the status text, all of which
    // read m_report.
    m_report = report;
    for (int section = 0; section < SectionCount; ++section) {
        const ReportTable table = reportTable(section);
        QTableWidget* view = m_sections[size_t(section)].table;
        // clear() drops the old cells and headers before the sizes change.
        view->clear();
        view->setColumnCount(int(table.headers.size()));
        view->setRowCount(int(table.rows.size()));
        view->setHorizontalHeaderLabels(table.headers);
        for (int row = 0; row < table.rows.size(); ++row)
            for (int column = 0; column < table.rows[row].size(); ++column)
                view->setItem(row, column, new QTableWidgetItem(table.rows[row][column]));
        view->resizeColumnsToContents();
    }
    // The charts are built before m_loaded is set. The status then shows the range the report
    // carries, and the signal goes out last.
    applyDirection();
    m_loaded = true;
    m_status->setText(QStringLiteral("%1 to %2").arg(m_report.from.toString(Qt::ISODate),
                                                     m_report.to.toString(Qt::ISODate)));
    emit reportShown();
}

void FormReports::applyDirection()
{
    for (int section = 0; section < SectionCount; ++section) {
        QChartView* view = m_sections[size_t(section)].chart;
        QChart* old = view->chart();
        // makeChart builds a new chart from m_report and the present direction.
        view->setChart(makeChart(section));
        // The view made an empty chart of its own at first, and owns it.
        delete old;
    }
}

void FormReports::saveFile(int section, const QString& what, const QString& extension,
                           const std::function<QString(const QString& path)>& write)
{
    // Nothing is saved before a report has loaded, so each title and the range always match shown
    // figures.
    if (!m_loaded)
        return;
    const QString title = m_sections[size_t(section)].title->text();
    // Suggests, for instance, "Open questions by age <from> to <to>.csv", built from the section
    // title and the report's range.
    const QString suggested = QStringLiteral("%1 %2 to %3.%4")
                                  .arg(title, m_report.from.toString(Qt::ISODate), m_report.to.toString(Qt::ISODate),
                                       extension);
    const QString path = m_context.prompter.askSaveFile(this, QStringLiteral("Save the report as %1").arg(what),
                                                        suggested, QStringLiteral("%1 files (*.%2)").arg(what, extension));
    // An empty path means the user cancelled the save.
    if (path.isEmpty())
        return;
    // A writer returns an empty text when it succeeds, and the reason when it fails.
    const QString failure = write(path);
    if (!failure.isEmpty())
        m_context.prompter.message(this, QStringLiteral("The report was not saved: ") + failure);
}

void FormReports::saveCsv(int section)
{
    saveFile(section, QStringLiteral("CSV"), QStringLiteral("csv"),
             [&](const QString& path) { return SaveReportCsv(reportTable(section), path); });
}

void FormReports::savePng(int section)
{
    saveFile(section, QStringLiteral("PNG"), QStringLiteral("png"), [&](const QString& path) {
        // The chart is grabbed as it stands on screen, so the picture has the view's present size.
        return SaveReportPng(m_sections[size_t(section)].chart->grab().toImage(), path);
    });
}

void FormReports::savePdf(int section)
{
    saveFile(section, QStringLiteral("PDF"), QStringLiteral("pdf"), [&](const QString& path) {
        QChartView* view = m_sections[size_t(section)].chart;
        ReportPdf pdf;
        pdf.table = reportTable(section);
        pdf.from = m_report.from;
        pdf.to = m_report.to;
        // The chart view draws its viewport into the area the writer gives it, keeping its
        // proportions.
        pdf.drawChart = [view](QPainter& painter, const QRect& area) {
            view->render(&painter, area, view->viewport()->rect(), Qt::KeepAspectRatio);
        };
        // The dialog's font family and direction go with the report, so the table is drawn in
        // them.
        pdf.fontFamily = font().family();
        pdf.direction = layoutDirection();
        return SaveReportPdf(pdf, path);
    });
}

} // namespace rovanta
