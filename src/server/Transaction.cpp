/*
 * Keeps a transaction on the link it began on. begin() records the link's handle and name, and
 * run(), failed() and the destructor compare both with the server's current link before acting, so
 * nothing reaches a replacement link. commit() clears m_open even on failure, so the destructor
 * then sends no ROLLBACK.
 */
#include "server/Transaction.h"

#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"

namespace rovanta {

Transaction::Transaction(ServerConnection& server)
    : m_server(server)
{
}

Transaction::~Transaction()
{
    // Only on the link the transaction began on: a link made since knows nothing of it.
    if (m_open && m_server.nativeHandle() == m_link && m_server.connectionName() == m_linkName)
        ReadOnLink(m_link, QStringLiteral("ROLLBACK"), {});
}

DbResult<bool> Transaction::begin()
{
    auto link = m_server.linkForStatement();
    if (!link.ok())
        return link.error();
    m_link = link.value();
    m_linkName = m_server.connectionName();
    // A failed start leaves m_open false, so the destructor sends no ROLLBACK.
    if (auto begun = ReadOnLink(m_link, QStringLiteral("START TRANSACTION"), {}); !begun.ok())
        return failed(begun.error(), QStringLiteral("START TRANSACTION"));
    m_open = true;
    return true;
}

DbResult<Rows> Transaction::run(const QString& sql, const QVariantList& values)
{
    // A link given up since (and perhaps replaced) holds no part of this transaction.
    if (!m_open || m_server.nativeHandle() != m_link || m_server.connectionName() != m_linkName)
        return failed({ QStringLiteral("2006"), QStringLiteral("The transaction's link is gone") }, sql);
    auto result = ReadOnLink(m_link, sql, values);
    if (!result.ok())
        return failed(result.error(), sql);
    return result;
}

DbResult<bool> Transaction::commit()
{
    auto done = run(QStringLiteral("COMMIT"));
    m_open = false;
    if (!done.ok())
        return done.error();
    return true;
}

DbError Transaction::failed(const DbError& error, const QString& sql)
{
    // A stale link's failure is only logged; the server's current link is not blamed for it.
    if (m_server.nativeHandle() == m_link && m_server.connectionName() == m_linkName)
        m_server.noteFailure(error);
    LogStatementFailure(error, sql);
    return error;
}

} // namespace rovanta
