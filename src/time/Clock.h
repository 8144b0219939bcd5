#pragma once

#include <QDate>

namespace rovanta {

// Where "today" comes from, so date stamps can be tested on a fixed day.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const;
};

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDate day)
        : m_day(day)
    {
    }
    QDate today() const override { return m_day; }
    void setToday(QDate day) { m_day = day; }

private:
    QDate m_day;
};

} // namespace rovanta
