/*
 * Writes one report to disk as CSV, as a PNG of its chart, or as an A4 landscape PDF holding a
 * heading, the chart and the table. Each writer goes through a QSaveFile, so the target changes
 * only when commit succeeds. Each returns an empty text on success and otherwise a reason to show.
 * The PDF table repeats its header row at the top of each new page.
 */
#include "reports/ReportExport.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace rovanta {

namespace {

QString escaped(const QString& text)
{
    // Escaped first, so a title's own markup shows as text; a line break then becomes a break in
    // the heading.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

QString SaveReportCsv(const ReportTable& table, const QString& path)
{
    QSaveFile file(path);
    // The steps stop at the first failure, and the file's error text is returned.
    if (!file.open(QIODevice::WriteOnly) || file.write(ReportCsv(table)) < 0 || !file.commit())
        return file.errorString();
    return {};
}

QString SaveReportPng(const QImage& chart, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !chart.save(&file, "PNG") || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("the picture could not be written") : file.errorString();
    return {};
}

QString SaveReportPdf(const ReportPdf& report, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    {
        const ReportTable& table = report.table;
        QPdfWriter pdf(&file);
        pdf.setTitle(table.title);
        pdf.setCreator(QStringLiteral("Rovanta"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(144);
        QPainter painter(&pdf);
        if (!painter.isActive())
            return QStringLiteral("the PDF could not be written");
        const QRect page = painter.viewport();
        const bool rightToLeft = report.direction == Qt::RightToLeft;
        QTextDocument heading;
        // Measured as the writer draws, not as the screen would.
        heading.documentLayout()->setPaintDevice(&pdf);
        QTextOption option = heading.defaultTextOption();
        option.setTextDirection(report.direction);
        heading.setDefaultTextOption(option);
        heading.setTextWidth(page.width());
        heading.setHtml(QStringLiteral("<h2>%1</h2><p>%2 to %3</p>")
                            .arg(escaped(table.title), report.from.toString(Qt::ISODate), report.to.toString(Qt::ISODate)));
        heading.drawContents(&painter);
        // Eight units of space are left under the heading, whose height is measured after layout.
        const int top = int(heading.size().height()) + 8;
        // The chart takes 11/20 of the page height, across the whole width.
        const QRect chartArea(0, top, page.width(), page.height() * 11 / 20);
        if (report.drawChart)
            report.drawChart(painter, chartArea);
        // Columns share the width alike; in a right-to-left layout the first stands on the right, and each
        // cell's text runs in its own direction.
        const QFont cellFont(report.fontFamily, 9);
        painter.setFont(cellFont);
        const QFontMetrics metrics(cellFont, &pdf);
        const int rowHeight = metrics.height() * 3 / 2;
        const int columns = int(table.headers.size());
        // Guards against a table with no columns, which would divide by zero.
        const int columnWidth = columns > 0 ? page.width() / columns : page.width();
        const int padding = metrics.averageCharWidth();
        const QPen ruleLine(Qt::black, 1);
        int y = chartArea.bottom() + rowHeight / 2;
        const auto drawRow = [&](const QStringList& cells, bool bold) {
            QFont rowFont = cellFont;
            rowFont.setBold(bold);
            painter.setFont(rowFont);
            // Cut to the width of the letters drawn: the bold headers' are wider.
            const QFontMetrics rowMetrics(rowFont, &pdf);
            for (int column = 0; column < columns; ++column) {
                // Right to left, column 0 takes the rightmost slot: with 4 columns of width 100 on
                // a 400-wide page it starts at x = 300.
                const int x = rightToLeft ? page.width() - (column + 1) * columnWidth : column * columnWidth;
                const QRect cell(x, y, columnWidth, rowHeight);
                painter.setPen(ruleLine);
                painter.drawRect(cell);
                const QString text = column < cells.size() ? cells[column] : QString();
                // Cut to the cell's width less the padding on both sides.
                const QString shown = rowMetrics.elidedText(text, Qt::ElideRight, columnWidth - 2 * padding);
                painter.drawText(cell.adjusted(padding, 0, -padding, 0),
                                 Qt::AlignVCenter | (text.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft)
                                     | Qt::AlignAbsolute,
                                 shown);
            }
            y += rowHeight;
        };
        drawRow(table.headers, true);
        for (const QStringList& row : table.rows) {
            // A row that would pass the page's foot starts a new page, at y = 0, with the header
            // row drawn again.
            if (y + rowHeight > page.height()) {
                if (!pdf.newPage())
                    return QStringLiteral("the PDF could not be written");
                y = 0;
                drawRow(table.headers, true);
            }
            drawRow(row, false);
        }
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace rovanta
