#pragma once

#include "server/DbResult.h"
#include "server/Statement.h"

#include <QString>
#include <QVariantList>

struct st_mysql;

namespace rovanta {

class ServerConnection;

// The statements of one transaction, all on the link it began on. RunStatement would quietly open a
// new link after a lost one, and what followed would run outside the transaction, each statement
// committed on its own; here a lost link fails the statement and the server rolls the rest back. Nothing
// in it is retried: a deadlock rolls the whole transaction back, and the caller decides.
class Transaction
{
public:
    explicit Transaction(ServerConnection& server);
    // Rolls back what was not committed.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    DbResult<bool> begin();
    DbResult<Rows> run(const QString& sql, const QVariantList& values = {});
    DbResult<bool> commit();

private:
    DbError failed(const DbError& error, const QString& sql);

    ServerConnection& m_server;
    st_mysql* m_link = nullptr;
    QString m_linkName;
    bool m_open = false;
};

} // namespace rovanta
