#include "history/HistoryStore.h"

#include "server/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace rovanta {

namespace {

// Every column of DIC but its key, in the table's order; the history table has the same names.
const QString QuestionColumns
    = QStringLiteral("quest, respond, ref, date, quester, classrequester, classquest, answergiver, tel, email, adress");

QString versionColumns(const QString& alias)
{
    const QString a = alias + QLatin1Char('.');
    return a + QStringLiteral("history_id, DATE_FORMAT(") + a + QStringLiteral("changed_at, '%Y-%m-%d %H:%i:%s.%f'), ")
        + a + QStringLiteral("changed_by, ") + a + QStringLiteral("change_kind, LEFT(") + a + QStringLiteral("quest, ")
        + QString::number(QuestStartLength) + QStringLiteral(")");
}

QuestionVersion readVersion(const QSqlQuery& query, int first)
{
    QuestionVersion version;
    version.historyId = query.value(first).toLongLong();
    version.changedAt = query.value(first + 1).toString();
    version.changedBy = query.value(first + 2).toString();
    version.changeKind = query.value(first + 3).toString();
    version.questStart = query.value(first + 4).toString();
    return version;
}

// The statements of one transaction, all on the link it began on. RunStatement would quietly open a
// new link after a lost one, and what followed would run outside the transaction, each statement
// committed on its own; here a lost link fails the statement and the server rolls the rest back.
class Transaction
{
public:
    explicit Transaction(ServerConnection& server)
        : m_server(server)
    {
    }
    ~Transaction()
    {
        if (m_open)
            m_link.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    DbResult<bool> begin()
    {
        auto link = m_server.linkForStatement();
        if (!link.ok())
            return link.error();
        m_link = link.value();
        if (!m_link.transaction())
            return failed(m_link.lastError(), QStringLiteral("START TRANSACTION"));
        m_open = true;
        return true;
    }

    DbResult<QSqlQuery> run(const QString& sql, const QVariantList& values)
    {
        QSqlQuery query(m_link);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return failed(query.lastError(), sql);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            return failed(query.lastError(), sql);
        return query;
    }

    DbResult<bool> commit()
    {
        m_open = false;
        if (!m_link.commit())
            return failed(m_link.lastError(), QStringLiteral("COMMIT"));
        return true;
    }

private:
    DbError failed(const QSqlError& error, const QString& sql)
    {
        m_server.noteFailure(error);
        const DbError reported { error.nativeErrorCode(),
                                 error.databaseText().isEmpty() ? error.driverText() : error.databaseText() };
        Log::write(QStringLiteral("statement failed %1: %2 [%3]")
                       .arg(reported.number, Log::withoutQuotedParts(reported.text), sql.simplified()));
        return reported;
    }

    ServerConnection& m_server;
    QSqlDatabase m_link;
    bool m_open = false;
};

} // namespace

DbResult<std::vector<QuestionVersion>> ListQuestionVersions(ServerConnection& server, qint64 questid)
{
    auto result = RunStatement(server,
                               QStringLiteral("SELECT ") + versionColumns(QStringLiteral("h"))
                                   + QStringLiteral(" FROM DIC_history h WHERE h.questid = ? ORDER BY h.history_id"),
                               { questid });
    if (!result.ok())
        return result.error();
    std::vector<QuestionVersion> versions;
    while (result.value().next())
        versions.push_back(readVersion(result.value(), 0));
    return versions;
}

DbResult<std::vector<DeletedQuestion>> ListDeletedQuestions(ServerConnection& server)
{
    // A question deleted, stored again and changed since has a later version than its delete.
    auto result = RunStatement(server,
                               QStringLiteral("SELECT h.questid, ") + versionColumns(QStringLiteral("h"))
                                   + QStringLiteral(" FROM DIC_history h WHERE h.change_kind = 'delete' "
                                                    "AND h.history_id = (SELECT MAX(l.history_id) FROM DIC_history l "
                                                    "WHERE l.questid = h.questid) "
                                                    "AND NOT EXISTS (SELECT 1 FROM DIC d WHERE d.questid = h.questid) "
                                                    "ORDER BY h.questid"));
    if (!result.ok())
        return result.error();
    std::vector<DeletedQuestion> deleted;
    while (result.value().next())
        deleted.push_back({ result.value().value(0).toLongLong(), readVersion(result.value(), 1) });
    return deleted;
}

DbResult<RestoreOutcome> RestoreQuestion(ServerConnection& server, qint64 questid, std::optional<qint64> historyId)
{
    Transaction transaction(server);
    if (auto begun = transaction.begin(); !begun.ok())
        return begun.error();

    // The row is locked first (a gap lock when it is gone): until the commit no other session can store,
    // change or delete it, so no version of it can be added behind the reads below.
    auto current = transaction.run(QStringLiteral("SELECT questid FROM DIC WHERE questid = ? FOR UPDATE"), { questid });
    if (!current.ok())
        return current.error();
    const bool stored = current.value().next();

    // The version's values pass through the program: a statement that read DIC_history while its
    // trigger writes there would be refused by the server.
    RestoreOutcome outcome;
    const QString wanted = QStringLiteral("SELECT history_id, questid, ") + QuestionColumns;
    auto version = historyId
        ? transaction.run(wanted + QStringLiteral(" FROM DIC_history WHERE history_id = ?"), { *historyId })
        : transaction.run(wanted
                              + QStringLiteral(" FROM DIC_history WHERE questid = ? ORDER BY history_id DESC LIMIT 1"),
                          { questid });
    if (!version.ok())
        return version.error();
    QSqlQuery& found = version.value();
    if (!found.next())
        return outcome;
    outcome.historyId = found.value(0).toLongLong();
    const qint64 owner = found.value(1).toLongLong();
    if (owner != questid) {
        outcome.kind = RestoreOutcome::OtherQuestion;
        outcome.otherQuestid = owner;
        return outcome;
    }
    const QStringList columns = QuestionColumns.split(QStringLiteral(", "));
    QVariantList values;
    for (int i = 0; i < columns.size(); ++i)
        values << found.value(2 + i);
    found.finish();

    if (!stored) {
        const QString marks = QStringLiteral(", ?").repeated(columns.size());
        auto inserted = transaction.run(QStringLiteral("INSERT INTO DIC (questid, ") + QuestionColumns
                                            + QStringLiteral(") VALUES (?") + marks + QStringLiteral(")"),
                                        QVariantList { questid } + values);
        if (!inserted.ok())
            return inserted.error();
        outcome.kind = RestoreOutcome::Inserted;
    } else {
        const auto latest = [&]() -> DbResult<qint64> {
            auto max = transaction.run(
                QStringLiteral("SELECT COALESCE(MAX(history_id), 0) FROM DIC_history WHERE questid = ?"), { questid });
            if (!max.ok())
                return max.error();
            return max.value().next() ? max.value().value(0).toLongLong() : 0;
        };
        const DbResult<qint64> before = latest();
        if (!before.ok())
            return before.error();
        const QString assignments = columns.join(QStringLiteral(" = ?, ")) + QStringLiteral(" = ?");
        auto updated
            = transaction.run(QStringLiteral("UPDATE DIC SET ") + assignments + QStringLiteral(" WHERE questid = ?"),
                              values + QVariantList { questid });
        if (!updated.ok())
            return updated.error();
        // The trigger keeps the overwritten row, unless it was the same as the version brought back.
        const DbResult<qint64> after = latest();
        if (!after.ok())
            return after.error();
        if (after.value() > before.value())
            outcome.replacedHistoryId = after.value();
        outcome.kind = RestoreOutcome::Updated;
    }
    if (auto committed = transaction.commit(); !committed.ok())
        return committed.error();
    return outcome;
}

} // namespace rovanta
