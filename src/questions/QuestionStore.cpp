/*
 * Runs the question window's server statements: searches that return only question keys, loading
 * one question's row into a SelectedQuestion, fetching the starts of a batch of questions for the
 * list, and deleting, rewriting and inserting rows. Every search goes through listQuestions, which
 * collects keys as the streamed rows arrive and keeps those gathered before a failure. The
 * searches differ only in the routine they call, the values they bind and whether the list's texts
 * are trimmed. Both LoadQuestion forms share loadQuestion, which reads named columns in a fixed
 * order and stops at the first one absent. FetchHeads and listQuestions both parse keys from the
 * raw bytes of a cell.
 */
#include "questions/QuestionStore.h"

#include "values/Conventions.h"
#include "server/QueryHelpers.h"
#include "server/StreamedStatement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace rovanta {

namespace {

// Keys stream in from the server as they come: a search that lists most of a large base holds nothing
// but its keys.
SearchResult listQuestions(ServerConnection& server, const QString& sql, const QVariantList& values,
                           ItemText itemText, const StatementRan& statementRan)
{
    // The list reads itemText later to decide whether the heads it fetches for these keys are
    // trimmed.
    SearchResult result;
    result.itemText = itemText;
    const StreamOutcome outcome = StreamStatement(
        server, sql, values, statementRan, [&result](const StreamedCell* cells, int count) {
            // A row with no cells or a null key is skipped, so the result can hold fewer keys than
            // the server sent rows.
            if (count < 1 || cells[0].null)
                return;
            // fromRawData wraps the cell's bytes without copying them, and toLongLong parses them
            // as decimal text; a cell that does not parse gives 0, which is still pushed.
            result.rows.push_back(QByteArray::fromRawData(cells[0].data, cells[0].size).toLongLong());
        });
    // Both fields are copied, so a stream that fails after its statement ran reports ran as true,
    // the error, and the keys that arrived before the error.
    result.statementRan = outcome.ran;
    result.failure = outcome.error;
    return result;
}

QString likePattern(const QString& text)
{
    // For "abc" the pattern is "%abc%", which matches the text anywhere; a % or _ in the text is
    // not escaped and keeps its wildcard meaning.
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// The columns the field search may look in, by the index of the label that asks for each: the one list
// of them (the server's routine keeps its own, and refuses any other).
struct Searchable
{
    int labelIndex;
    const char* column;
};
// No entry has label index 4, so SearchColumn(4) gives an empty string.
constexpr Searchable SearchableColumns[] = {
    { 1, "quest" }, { 2, "respond" }, { 3, "ref" }, { 5, "classquest" }, { 6, "classrequester" },
};

// Another row already holds the key.
const QString DuplicateKey = QStringLiteral("1062");
// The number of id draws InsertQuestion makes before it stops on duplicate keys.
constexpr int IdTries = 5;

} // namespace

QString SearchColumn(int labelIndex)
{
    // A linear scan in which the first match wins; each label index appears once.
    for (const Searchable& searchable : SearchableColumns) {
        if (searchable.labelIndex == labelIndex)
            return QString::fromLatin1(searchable.column);
    }
    // An unknown index gives an empty string, which SearchInColumn then refuses because it matches
    // no column.
    return {};
}

SearchResult SearchInColumn(ServerConnection& server, const QString& column, const QString& text,
                                      const StatementRan& statementRan)
{
    // The server's routine searches only the searchable columns; another name is a mistake here.
    const bool searchable = std::any_of(std::begin(SearchableColumns), std::end(SearchableColumns),
                                        [&](const Searchable& s) { return column == QLatin1String(s.column); });
    // The refusal happens before any statement runs: statementRan is never called, rows stay
    // empty, and the "-1" code marks an error built here rather than one reported by the server.
    if (!searchable) {
        SearchResult refused;
        refused.failure = DbError { QStringLiteral("-1"), QStringLiteral("No such column: ") + column };
        return refused;
    }
    // The column name is bound as a value like the pattern, never spliced into the SQL text.
    return listQuestions(server,
                         QStringLiteral("CALL rovanta_questions_like(?, ?)"),
                         { column, likePattern(text) }, ItemText::AsStored, statementRan);
}

SearchResult SearchInAnyField(ServerConnection& server, const QString& text,
                                        const StatementRan& statementRan)
{
    const QString pattern = likePattern(text);
    return listQuestions(server,
                         QStringLiteral("CALL rovanta_questions_any(?)"), { pattern }, ItemText::AsStored, statementRan);
}

SearchResult SearchByQuester(ServerConnection& server, const QString& name,
                                       const StatementRan& statementRan)
{
    // The quester, answer-giver and between searches list trimmed texts; the column, any-field and
    // since searches list them as stored.
    return listQuestions(server, QStringLiteral("CALL rovanta_questions_by_sender(?)"), { name },
                         ItemText::Trimmed, statementRan);
}

SearchResult SearchSince(ServerConnection& server, double firstStamp, const StatementRan& statementRan)
{
    // The since search reuses the between routine with NULL as its upper end, but lists texts as
    // stored where SearchBetween trims them.
    return listQuestions(server, QStringLiteral("CALL rovanta_questions_between(?, NULL)"),
                         { NumberValue(firstStamp) }, ItemText::AsStored, statementRan);
}

SearchResult SearchByAnswerGiver(ServerConnection& server, double answerGiver,
                                           const StatementRan& statementRan)
{
    return listQuestions(server, QStringLiteral("CALL rovanta_questions_by_giver(?)"),
                         { NumberValue(answerGiver) }, ItemText::Trimmed, statementRan);
}

SearchResult SearchBetween(ServerConnection& server, double fromStamp, double toStamp,
                                     const StatementRan& statementRan)
{
    return listQuestions(server, QStringLiteral("CALL rovanta_questions_between(?, ?)"),
                         { NumberValue(fromStamp), NumberValue(toStamp) }, ItemText::Trimmed, statementRan);
}

namespace {

// `shownText`, when given, becomes the question's `quest`; else the row's own, as the list showed it.
DbResult<bool> loadQuestion(ServerConnection& server, qint64 questid, const std::optional<QString>& shownText,
                            ItemText itemText, SelectedQuestion& question)
{
    auto result = RunStatement(server, QStringLiteral("CALL rovanta_question(?)"), { questid });
    if (!result.ok())
        return result.error();
    Rows& query = result.value();
    // An empty result means the key is no longer stored, so the function returns false rather than
    // a failure.
    if (query.size() < 1 || !query.next())
        return false;

    const Rows& row = query;
    // missing receives the name of the first column not found, and failure() puts that name in its
    // message.
    QString missing;
    const auto column = [&](const char* name) -> std::optional<QString> {
        const int index = row.indexOf(QLatin1String(name));
        if (index < 0) {
            missing = QLatin1String(name);
            return std::nullopt;
        }
        // Every column read through column() is trimmed; only quest can keep its stored form.
        return TrimText(row.value(index));
    };
    const auto failure = [&]() {
        return DbError { QStringLiteral("-1"), QStringLiteral("Unreadable question row, column ") + missing };
    };
    const auto text = [&](const char* name, QString& field) {
        const auto value = column(name);
        if (value)
            field = *value;
        return value.has_value();
    };
    const auto number = [&](const char* name, double& field) {
        const auto value = column(name);
        if (value)
            field = LeadingNumber(*value);
        return value.has_value();
    };

    // The || chain stops at the first missing column, so this order decides which fields already
    // hold new values when the load fails.
    if (!text("classquest", question.classquest) || !text("classrequester", question.classrequester)
        || !text("quester", question.quester) || !number("date", question.date)
        || !number("answergiver", question.answergiver) || !text("adress", question.adress))
        return failure();
    const auto key = column("questid");
    if (!key)
        return failure();
    bool numeric = false;
    // The key comes from the trimmed text: "42" gives 42, while an empty or non-numeric text
    // leaves numeric false and the load fails, naming questid.
    const double id = key->toDouble(&numeric);
    if (!numeric) {
        missing = QStringLiteral("questid (not a number)");
        return failure();
    }
    question.questid = id;
    if (!text("tel", question.tel) || !text("email", question.email) || !text("quester", question.quester))
        return failure();
    // A shown text takes precedence, and the row then needs no quest column at all.
    if (shownText) {
        question.quest = *shownText;
    } else {
        const int index = row.indexOf(QLatin1String("quest"));
        if (index < 0) {
            missing = QStringLiteral("quest");
            return failure();
        }
        // With Trimmed the text gets the same TrimText as the other columns; with AsStored leading
        // and trailing blanks are kept, so the editor shows the text exactly as the list did.
        question.quest = itemText == ItemText::Trimmed ? TrimText(row.value(index)) : row.value(index).toString();
    }
    if (!text("ref", question.ref) || !text("respond", question.respond))
        return failure();
    return true;
}

} // namespace

DbResult<bool> LoadQuestion(ServerConnection& server, qint64 questid, const QString& shownText,
                            SelectedQuestion& question)
{
    // The shown text is used as it is, so itemText has no effect here; AsStored only fills the
    // parameter.
    return loadQuestion(server, questid, shownText, ItemText::AsStored, question);
}

DbResult<bool> LoadQuestion(ServerConnection& server, qint64 questid, ItemText itemText, SelectedQuestion& question)
{
    return loadQuestion(server, questid, std::nullopt, itemText, question);
}

DbResult<QHash<qint64, QString>> FetchHeads(ServerConnection& server, const QuestionIds& ids, int characters,
                                            ItemText itemText)
{
    QHash<qint64, QString> heads;
    // An empty key list returns an empty map without calling the server.
    if (ids.empty())
        return heads;
    // The keys are sent as one bracketed, comma-separated text, bound as a single value next to
    // the character count: keys 7 and 12 give "[7,12]".
    QByteArray list = "[";
    for (const qint64 id : ids) {
        // A size above 1 means a key already follows the "[", so commas fall only between keys.
        if (list.size() > 1)
            list += ',';
        list += QByteArray::number(id);
    }
    list += ']';
    heads.reserve(static_cast<qsizetype>(ids.size()));
    const StreamOutcome outcome = StreamStatement(
        server, QStringLiteral("CALL rovanta_question_heads(?, ?)"), { QString::fromLatin1(list), characters }, {},
        [&heads, itemText](const StreamedCell* cells, int count) {
            // A row needs a key and a text cell; a row with a null key is skipped.
            if (count < 2 || cells[0].null)
                return;
            // A null text becomes an empty string, so that key is still present in the map, unlike
            // a key the server no longer holds.
            QString text = cells[1].null ? QString() : QString::fromUtf8(cells[1].data, cells[1].size);
            if (itemText == ItemText::Trimmed)
                text = TrimText(text);
            // If the same key arrives twice, the later text replaces the earlier one.
            heads.insert(QByteArray::fromRawData(cells[0].data, cells[0].size).toLongLong(), text);
        });
    // Unlike the searches, a failure here discards the heads already gathered.
    if (outcome.error)
        return *outcome.error;
    return heads;
}

DbResult<int> DeleteQuestion(ServerConnection& server, double questid)
{
    // The server deletes only what the member may delete (their own question, or any for the team), and
    // counts what it deleted.
    return MatchedRows(
        RunStatement(server, QStringLiteral("CALL rovanta_delete_question(?)"), { NumberValue(questid) }));
}

DbResult<int> SaveAnswer(ServerConnection& server, double questid, const AnswerFields& fields)
{
    // The seven values are bound in the order of the placeholders, with questid last for the WHERE
    // clause.
    auto result = RunStatement(server,
                               QStringLiteral("UPDATE DIC SET ") + QStringLiteral(" quest=?, ")
                                   + QStringLiteral(" respond=?, ") + QStringLiteral(" date =?, ")
                                   + QStringLiteral(" classquest=? ,") + QStringLiteral(" answergiver =? ,")
                                   + QStringLiteral(" ref=? ") + QStringLiteral(" WHERE questid=? "),
                               { fields.quest, fields.respond, NumberValue(fields.date), fields.classquest,
                                 NumberValue(fields.answergiver), fields.ref, NumberValue(questid) });
    if (!result.ok())
        return result.error();
    // A key that matches no row gives 0 rather than an error.
    return result.value().numRowsAffected();
}

DbResult<int> InsertQuestion(ServerConnection& server, const NewQuestion& question, const IdSource& newId)
{
    // The server's routine inserts the row, after a plain look at the number: a member's own INSERT that met
    // another row's number would hold that row locked for as long as the member's transaction lasted.
    const QString sql = QStringLiteral("CALL rovanta_ask(?,?,?,?,?,?,?,?,?,?,?)");
    // last holds the most recent error; it is returned when the tries run out or when the error is
    // not a duplicate key.
    DbError last;
    for (int attempt = 0; attempt < IdTries; ++attempt) {
        // newId() is called on every attempt, so each retry binds a fresh draw while the other ten
        // values stay the same.
        auto result = MatchedRows(RunStatement(server, sql,
                                   { NumberValue(newId()), question.quest, question.respond, NumberValue(question.date),
                                     question.quester, question.classrequester, question.classquest, question.ref,
                                     question.tel, question.email, question.adress }));
        if (result.ok())
            return result;
        last = result.error();
        // Only a duplicate key leads to another try; any other error ends the loop at once. Five
        // duplicates in a row return the fifth duplicate error.
        if (last.number.trimmed() != DuplicateKey)
            break;
    }
    return last;
}

} // namespace rovanta
