#pragma once

#include <QDialog>

class QComboBox;

namespace rovanta {

class Prompter;

// The date picker: year, month and day lists whose joined texts make a date stamp (YYYYMMDD). The
// opener runs it modally, then reads `pickedDate`: the stamp, or 0 when cancelled. Every activation
// resets `pickedDate` to 0, so an opener that asks twice reads the first answer before asking again.
class FFFDay : public QDialog
{
    Q_OBJECT

public:
    FFFDay(Prompter& prompter, double& pickedDate, QWidget* parent = nullptr);

    // Esc, the close box and Cancel all end here: a cancelled pick is 0 on every path.
    void reject() override;

protected:
    bool event(QEvent* event) override;

private:
    void send();
    void cancel();

    Prompter& m_prompter;
    double& m_pickedDate;
    QComboBox* m_year = nullptr;
    QComboBox* m_month = nullptr;
    QComboBox* m_day = nullptr;
};

} // namespace rovanta
