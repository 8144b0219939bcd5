#pragma once

#include "reports/CentreReport.h"
#include "server/Worker.h"
#include "ui/CommandGuard.h"

#include <QDate>
#include <QDialog>

#include <array>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace rovanta {

struct AppContext;

// The team's reports: questions asked and answered, the days to answer, the open backlog by age, the
// questions by class and by requester, and the answers by team member, over a range of days picked with
// the date picker. Each report is a chart with a table of the same numbers under it, which can be copied
// and saved as CSV, PNG or PDF. The server counts; the window reads a row a period or a class.
class FormReports : public QDialog
{
    Q_OBJECT

public:
    enum Section { AskedAnswered, Turnaround, Backlog, ByClassquest, ByClassrequester, ByGiver, SectionCount };

    explicit FormReports(AppContext& context, QWidget* parent = nullptr);
    ~FormReports() override;

    // The range and the period the next load counts.
    void setRange(const QDate& from, const QDate& to);
    void setPeriod(ReportPeriod period);
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }

    // Asks the server for the reports and shows them; the window keeps painting meanwhile.
    void load();
    // The date picker for either end of the range.
    void pickFrom();
    void pickTo();
    // Saves one report, asking where.
    void saveCsv(int section);
    void savePng(int section);
    void savePdf(int section);

    bool loaded() const { return m_loaded; }
    const CentreReport& report() const { return m_report; }
    QChartView* chartView(int section) const { return m_sections[size_t(section)].chart; }
    QTableWidget* table(int section) const { return m_sections[size_t(section)].table; }
    ReportTable reportTable(int section) const;
    QString status() const;

    // Makes the charts' layout follow the window's direction again (after setLayoutDirection).
    void applyDirection();

    void reject() override;

signals:
    // The reports are shown, each chart holding its figures (they paint with the next paint event).
    void reportShown();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct SectionWidgets
    {
        QLabel* title = nullptr;
        QChartView* chart = nullptr;
        QTableWidget* table = nullptr;
    };

    void showReport(const CentreReport& report);
    void showRange();
    QChart* makeChart(int section) const;
    QDate pickDate(const QDate& current);
    void saveFile(int section, const QString& what, const QString& extension,
                  const std::function<QString(const QString& path)>& write);

    AppContext& m_context;
    CommandGuard m_commands;
    WorkerLink m_work;
    QDate m_from;
    QDate m_to;
    ReportPeriod m_period = ReportPeriod::Month;
    CentreReport m_report;
    bool m_loaded = false;
    bool m_shownOnce = false;

    QPushButton* m_fromButton = nullptr;
    QPushButton* m_toButton = nullptr;
    QComboBox* m_periodList = nullptr;
    QLabel* m_status = nullptr;
    std::array<SectionWidgets, SectionCount> m_sections {};
};

} // namespace rovanta
