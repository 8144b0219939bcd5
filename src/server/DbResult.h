#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace rovanta {

// A failed statement as the server reported it; windows turn it into their own words.
struct DbError
{
    QString number; // the server's (or client library's) error number as decimal text
    QString text;
};

// Either a value or the error that prevented it; the database layer never shows anything itself.
template <typename T> class DbResult
{
public:
    DbResult(T value)
        : m_value(std::move(value))
    {
    }
    DbResult(DbError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const DbError& error() const { return m_error; }

private:
    std::optional<T> m_value;
    DbError m_error;
};

} // namespace rovanta
