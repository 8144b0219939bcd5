#pragma once

#include "reports/CentreReport.h"

#include <QDate>
#include <QString>

#include <functional>

class QImage;
class QPainter;
class QRect;

namespace rovanta {

// One report as its PDF shows it: the title and range at the top, the chart under them, then the table.
struct ReportPdf
{
    ReportTable table;
    QDate from;
    QDate to;
    // Draws the chart into `area` of the page, in the writer's own units, so that it stays lines rather
    // than pixels. May be empty: the area then stays blank.
    std::function<void(QPainter& painter, const QRect& area)> drawChart;
    // The family of the window's letters, in which the table is set.
    QString fontFamily;
    // Right to left, the heading runs from the right and the table's first column stands on the right.
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// Each writes one report at `path`, replacing a file there only once the new one is whole. "" when
// written; otherwise what failed, in words.
QString SaveReportCsv(const ReportTable& table, const QString& path);
QString SaveReportPng(const QImage& chart, const QString& path);
// An A4 page on its side: the table runs row by row, each row whole on one page, the headers again at the
// top of each further page. Cells are cut to their column, never run into the next one.
QString SaveReportPdf(const ReportPdf& report, const QString& path);

} // namespace rovanta
