/*
 * Database side of the question-history tool: it reads the versions kept in DIC_history and writes
 * a chosen one back into DIC. The two listings each run one SELECT through RunStatement and turn
 * the rows into QuestionVersion values with readVersion, starting at a given column. The restore
 * runs inside one Transaction in a fixed order: lock the question's DIC row, read the wanted
 * version, then either INSERT or UPDATE, and for an update compare the highest history_id before
 * and after to see whether a new version was recorded. Every failure returns the DbError before
 * the commit is reached.
 */
#include "history/HistoryStore.h"

#include "log/Log.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "server/Transaction.h"

namespace rovanta {

namespace {

// Every column of DIC but its key, in the table's order; the history table has the same names.
const QString QuestionColumns
    = QStringLiteral("quest, respond, ref, date, quester, classrequester, classquest, answergiver, tel, email, adress");

// Gives five columns in the order readVersion reads them: history_id, changed_at as text with
// microseconds, changed_by, change_kind and the first QuestStartLength characters of quest, each
// prefixed with the alias, as in "h.history_id".
QString versionColumns(const QString& alias)
{
    const QString a = alias + QLatin1Char('.');
    return a + QStringLiteral("history_id, DATE_FORMAT(") + a + QStringLiteral("changed_at, '%Y-%m-%d %H:%i:%s.%f'), ")
        + a + QStringLiteral("changed_by, ") + a + QStringLiteral("change_kind, LEFT(") + a + QStringLiteral("quest, ")
        + QString::number(QuestStartLength) + QStringLiteral(")");
}

// `first` is the column where the five version columns begin: 0 in the version list, and 1 in the
// deleted list, where column 0 holds questid.
QuestionVersion readVersion(const Rows& query, int first)
{
    QuestionVersion version;
    version.historyId = query.value(first).toLongLong();
    version.changedAt = query.value(first + 1).toString();
    version.changedBy = query.value(first + 2).toString();
    version.changeKind = query.value(first + 3).toString();
    version.questStart = query.value(first + 4).toString();
    return version;
}

} // namespace

DbResult<std::vector<QuestionVersion>> ListQuestionVersions(ServerConnection& server, qint64 questid)
{
    // Rows come in history_id order, so the listing follows the order in which versions were
    // recorded.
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
    // A questid is listed when its highest history_id row is a delete and DIC has no row with that
    // questid: versions 10 update and 11 delete are listed, but a later 12 insert would make 12
    // the highest and leave the question out.
    if (!result.ok())
        return result.error();
    std::vector<DeletedQuestion> deleted;
    while (result.value().next())
        deleted.push_back({ result.value().value(0).toLongLong(), readVersion(result.value(), 1) });
    return deleted;
}

DbResult<RestoreOutcome> RestoreQuestion(ServerConnection& server, qint64 questid, std::optional<qint64> historyId)
{
    // Every statement below runs in this transaction, and an early return leaves it uncommitted,
    // so a failed or refused restore does not commit a partial change.
    Transaction transaction(server);
    if (auto begun = transaction.begin(); !begun.ok())
        return begun.error();

    // The row is locked first (a gap lock when it is gone): until the commit no other session can store,
    // change or delete it, so no version of it can be added behind the reads below.
    auto current = transaction.run(QStringLiteral("SELECT questid FROM DIC WHERE questid = ? FOR UPDATE"), { questid });
    if (!current.ok())
        return current.error();
    // Whether the row exists decides between INSERT and UPDATE below.
    const bool stored = current.value().next();

    // The version's values pass through the program: a statement that read DIC_history while its
    // trigger writes there would be refused by the server.
    RestoreOutcome outcome;
    // The columns come back as history_id, questid and then the eleven question columns in
    // QuestionColumns order, which the reads from index 2 rely on.
    const QString wanted = QStringLiteral("SELECT history_id, questid, ") + QuestionColumns;
    // A named version is looked up by its id alone, so it may belong to another question, which is
    // checked below; without one, the latest version of this questid is taken.
    auto version = historyId
        ? transaction.run(wanted + QStringLiteral(" FROM DIC_history WHERE history_id = ?"), { *historyId })
        : transaction.run(wanted
                              + QStringLiteral(" FROM DIC_history WHERE questid = ? ORDER BY history_id DESC LIMIT 1"),
                          { questid });
    if (!version.ok())
        return version.error();
    Rows& found = version.value();
    // No matching version: the default outcome is returned before anything is written.
    if (!found.next())
        return outcome;
    outcome.historyId = found.value(0).toLongLong();
    const qint64 owner = found.value(1).toLongLong();
    if (owner != questid) {
        outcome.kind = RestoreOutcome::OtherQuestion;
        outcome.otherQuestid = owner;
        return outcome;
    }
    // Splitting on ", " gives the eleven column names, matching the values read from column 2
    // onward.
    const QStringList columns = QuestionColumns.split(QStringLiteral(", "));
    QVariantList values;
    for (int i = 0; i < columns.size(); ++i)
        values << found.value(2 + i);

    if (!stored) {
        // ", ?" repeated eleven times plus the leading "?" for questid gives twelve placeholders,
        // one for each bound value.
        const QString marks = QStringLiteral(", ?").repeated(columns.size());
        auto inserted = transaction.run(QStringLiteral("INSERT INTO DIC (questid, ") + QuestionColumns
                                            + QStringLiteral(") VALUES (?") + marks + QStringLiteral(")"),
                                        QVariantList { questid } + values);
        if (!inserted.ok())
            return inserted.error();
        outcome.kind = RestoreOutcome::Inserted;
    } else {
        // The highest history_id recorded for this question, or 0 when there is none, through
        // COALESCE.
        const auto latest = [&]() -> DbResult<qint64> {
            auto max = transaction.run(
                QStringLiteral("SELECT COALESCE(MAX(history_id), 0) FROM DIC_history WHERE questid = ?"), { questid });
            if (!max.ok())
                return max.error();
            return max.value().next() ? max.value().value(0).toLongLong() : 0;
        };
        // The row is already locked here, so only this transaction's UPDATE can add a version
        // between `before` and `after`.
        const DbResult<qint64> before = latest();
        if (!before.ok())
            return before.error();
        // The result is "quest = ?, respond = ?, …, adress = ?"; the values are bound in column
        // order, with questid last for the WHERE clause.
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
        // replacedHistoryId is set only when the update added a version.
        if (after.value() > before.value())
            outcome.replacedHistoryId = after.value();
        outcome.kind = RestoreOutcome::Updated;
    }
    // The INSERT or UPDATE takes effect only if this commit succeeds.
    if (auto committed = transaction.commit(); !committed.ok())
        return committed.error();
    return outcome;
}

} // namespace rovanta
