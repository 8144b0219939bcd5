/*
 * Tests the report export functions. The PDF check saves a table under a chart, runs pdftotext
 * with word boxes on the result, and parses those boxes page by page. It then maps each word's
 * horizontal position to a column by splitting the writer's printable width evenly, and checks
 * that rows stay whole, each cell stays in its column and every later page starts with the
 * headers. The save check makes CSV, PNG and PDF saves fail, then checks that no file appears or
 * that an earlier file keeps its bytes.
 */
#include "reports/ReportExport.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>

using namespace rovanta;

namespace {

// Where the chart's area ends on the page: the test's chart is this word at its bottom.
const QString ChartMark = QStringLiteral("CHARTBOTTOM");

// One word as pdftotext reports it, in points, with y growing down the page, so top is less than
// bottom.
struct Word
{
    QString text;
    double left, top, right, bottom;
};

struct Page
{
    double width = 0;
    double height = 0;
    QList<Word> words;
};

// Every word of the file with its box, page by page, as pdftotext finds them (in points).
QList<Page> pdfWords(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                 path, QStringLiteral("-") });
    // On a timeout or a nonzero exit the list is empty, and the caller's page count check then
    // fails.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    // The two alternatives fill different groups: 1 and 2 for a page tag, 3 to 7 for a word. The
    // word text keeps any HTML escapes pdftotext writes.
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                       "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Page> pages;
    for (auto found = tag.globalMatch(html); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        // A page match is told apart by group 1, which a word match leaves empty.
        if (!match.captured(1).isEmpty()) {
            pages.append({ match.captured(1).toDouble(), match.captured(2).toDouble(), {} });
        } else if (!pages.isEmpty()) {
            pages.last().words.append({ match.captured(7), match.captured(3).toDouble(), match.captured(4).toDouble(),
                                        match.captured(5).toDouble(), match.captured(6).toDouble() });
        }
    }
    return pages;
}

// A cell's text names its row and column ("r007c2"), so that a word found on a page says where it belongs.
const QRegularExpression CellName(QStringLiteral("^r(\\d{3})c(\\d)"));

// Builds a table of rows whose every cell names its place, with some cells and headers too wide
// for their column.
ReportTable numberedTable(int rows)
{
    ReportTable table;
    table.title = QStringLiteral("Days from asking to answering");
    // The last headers are wider than their column in bold, and must be cut there.
    table.headers = { QStringLiteral("Week of"),     QStringLiteral("Answered"),
                      QStringLiteral("Asking day known"), QStringLiteral("Median days"),
                      QStringLiteral("90th percentile days, all periods together"),
                      QStringLiteral("Dated before asking (as 0 days), all periods together") };
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < table.headers.size(); ++column) {
            // Row 7, column 1 gives "r007c1" plus 120 x's. CellName is anchored only at the start,
            // so the long word still matches. Zero-padding to three digits keeps rows up to 999
            // readable by that pattern.
            QString cell = QStringLiteral("r%1c%2").arg(row, 3, 10, QLatin1Char('0')).arg(column);
            // A name far wider than its column, with no blank to break it at.
            if (column == 1 && row % 7 == 0)
                cell += QString(120, QLatin1Char('x'));
            cells << cell;
        }
        table.rows << cells;
    }
    return table;
}

} // namespace

class TestReportExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pdfTableKeepsRowsWholeAndCellsInTheirColumn_data();
    void pdfTableKeepsRowsWholeAndCellsInTheirColumn();
    void failedSaveLeavesWhatWasThere_data();
    void failedSaveLeavesWhatWasThere();

private:
    QTemporaryDir m_folder;
};

void TestReportExport::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void TestReportExport::pdfTableKeepsRowsWholeAndCellsInTheirColumn_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<int>("leastPages");
    QTest::newRow("headers alone") << 0 << Qt::LeftToRight << 1;
    QTest::newRow("a few rows under the chart") << 5 << Qt::LeftToRight << 1;
    QTest::newRow("over several pages") << 90 << Qt::LeftToRight << 3;
    QTest::newRow("over several pages, right to left") << 90 << Qt::RightToLeft << 3;
}

void TestReportExport::pdfTableKeepsRowsWholeAndCellsInTheirColumn()
{
    QFETCH(int, rows);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(int, leastPages);
    ReportPdf report;
    report.table = numberedTable(rows);
    report.from = QDate(2014, 1, 5);
    report.to = QDate(2014, 12, 27);
    report.drawChart = [](QPainter& painter, const QRect& area) {
        painter.drawText(area, Qt::AlignBottom | Qt::AlignLeft | Qt::AlignAbsolute, ChartMark);
    };
    report.fontFamily = QGuiApplication::font().family();
    report.direction = direction;
    // Each data row writes its own file, named after its tag.
    const QString path = m_folder.filePath(QStringLiteral("%1.pdf").arg(QString::fromLatin1(QTest::currentDataTag())));
    // An empty string means the save succeeded. Any other text is the failure.
    QCOMPARE(SaveReportPdf(report, path), QString());

    const QList<Page> pages = pdfWords(path);
    QVERIFY2(pages.size() >= leastPages, qPrintable(QString::number(pages.size())));
    const int columns = int(report.table.headers.size());
    // The part of the page the writer draws on, inside its margins, in points.
    QBuffer nowhere;
    // A writer on a throwaway buffer with A4 landscape set, used only to read its paint rectangle
    // with margins removed.
    QPdfWriter probe(&nowhere);
    probe.setPageSize(QPageSize(QPageSize::A4));
    probe.setPageOrientation(QPageLayout::Landscape);
    const QRectF drawn = probe.pageLayout().paintRect(QPageLayout::Point);
    // Where each row's first cell was found: page and top.
    std::map<int, std::pair<int, double>> rowAt;
    QList<int> order;
    // For example, a 780-point paint width gives 130 points per column. A word 300 points from the
    // left edge is then in column 2, or 6 - 1 - 2 = 3 when laid out right to left.
    const double columnWidth = drawn.width() / columns;
    const auto columnOf = [&](double x) {
        // The clamp puts words past either side into the edge column, so no index falls outside
        // the headers.
        const int fromLeft = std::clamp(int(std::floor((x - drawn.left()) / columnWidth)), 0, columns - 1);
        return direction == Qt::RightToLeft ? columns - 1 - fromLeft : fromLeft;
    };
    for (int p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        double chartBottom = -1;
        // The highest top of any table-like word on this page: a cell name starting with 'r', or a
        // piece of a header. It marks the page's first line.
        double top = page.height;
        for (const Word& word : page.words) {
            if (word.text == ChartMark)
                chartBottom = word.bottom;
            if (word.text.startsWith(QLatin1Char('r')) || report.table.headers.join(QLatin1Char(' ')).contains(word.text))
                top = std::min(top, word.top);
        }
        // The chart on the first page alone. Above its bottom stand the heading and the chart, which span
        // the page; a row drawn there would be missed below.
        QCOMPARE(chartBottom >= 0, p == 0);
        bool headersOnTop = false;
        for (const Word& word : page.words) {
            // On later pages chartBottom stays -1, so no word is skipped there.
            if (word.top <= chartBottom)
                continue;
            const QString where = QStringLiteral("%1 on page %2 at %3-%4").arg(word.text).arg(p + 1).arg(word.left).arg(word.right);
            // A word runs into no other column and off no page.
            QVERIFY2(columnOf(word.left + 0.5) == columnOf(word.right - 0.5), qPrintable(where));
            QVERIFY2(word.bottom <= drawn.bottom() + 1, qPrintable(where));
            // A word within one point of the page's first line counts as part of that line, so
            // "Answered" there shows the headers were repeated.
            if (p > 0 && word.top < top + 1)
                headersOnTop |= word.text == QStringLiteral("Answered");
            const QRegularExpressionMatch cell = CellName.match(word.text);
            if (!cell.hasMatch())
                continue;
            const int row = cell.captured(1).toInt(), column = cell.captured(2).toInt();
            QVERIFY2(columnOf(word.left + 0.5) == column, qPrintable(where));
            // Each row is recorded by its first cell. A second sighting means the row was drawn
            // twice, for instance split over a page break.
            if (column == 0) {
                QVERIFY2(!rowAt.count(row), qPrintable(where + QStringLiteral(" again")));
                rowAt[row] = { p, word.top };
                order << row;
            }
        }
        QVERIFY2(p == 0 || headersOnTop, qPrintable(QStringLiteral("page %1 does not start with the headers").arg(p + 1)));
    }
    // Every row once, in order, each cell on its row's page and line.
    QCOMPARE(int(rowAt.size()), rows);
    // Rows must come in increasing order across all pages, so row order is checked after every
    // page has been read.
    QVERIFY(std::is_sorted(order.begin(), order.end()));
    for (int p = 0; p < pages.size(); ++p) {
        for (const Word& word : pages[p].words) {
            const QRegularExpressionMatch cell = CellName.match(word.text);
            if (!cell.hasMatch())
                continue;
            const auto& [rowPage, rowTop] = rowAt[cell.captured(1).toInt()];
            // Every cell must share its row's page and sit within a point of that row's top.
            QVERIFY2(rowPage == p && std::abs(rowTop - word.top) < 1, qPrintable(word.text));
        }
    }
}

void TestReportExport::failedSaveLeavesWhatWasThere_data()
{
    // The "no such folder" directory is never created, so opening the file fails before anything
    // is written.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("intoMissingFolder");
    QTest::newRow("CSV into a missing folder") << "csv" << true;
    QTest::newRow("PNG into a missing folder") << "png" << true;
    QTest::newRow("PDF into a missing folder") << "pdf" << true;
    // The picture fails once the file is open: the old file must stay, not be left empty.
    QTest::newRow("PNG of no picture over a file") << "png" << false;
}

void TestReportExport::failedSaveLeavesWhatWasThere()
{
    QFETCH(QString, kind);
    QFETCH(bool, intoMissingFolder);
    const QString path = intoMissingFolder ? m_folder.filePath(QStringLiteral("no such folder/report.") + kind)
                                           : m_folder.filePath(QStringLiteral("earlier.") + kind);
    const QByteArray earlier = "the report saved before";
    // An earlier file is written first, and a failed save must leave its bytes unchanged.
    if (!intoMissingFolder) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    }
    const ReportTable table = numberedTable(3);
    QString failure;
    if (kind == QStringLiteral("csv")) {
        failure = SaveReportCsv(table, path);
    } else if (kind == QStringLiteral("png")) {
        // In the missing-folder case the image is valid, so the failure can only come from the
        // path. Otherwise the null image makes the save fail after the path is usable.
        failure = SaveReportPng(intoMissingFolder ? QImage(20, 10, QImage::Format_RGB32) : QImage(), path);
    } else {
        ReportPdf report;
        report.table = table;
        failure = SaveReportPdf(report, path);
    }
    // Every case must report a failure text.
    QVERIFY(!failure.isEmpty());
    QFile file(path);
    if (intoMissingFolder) {
        QVERIFY(!file.exists());
    } else {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), earlier);
    }
}

QTEST_MAIN(TestReportExport)
#include "TestReportExport.moc"
