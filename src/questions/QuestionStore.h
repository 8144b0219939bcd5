#pragma once

#include "session/SelectedQuestion.h"
#include "server/DbResult.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace rovanta {

class ServerConnection;

// A search's result: the keys of the questions it found, in the server's order. The list fetches the
// start of the questions it shows when it shows them (FetchHeads), so that a search that finds most of a
// large base holds eight bytes a question.
using QuestionIds = std::vector<qint64>;

// How a search lists a question's text: as stored, or through TrimText.
enum class ItemText { AsStored, Trimmed };

// A search's rows, or its failure. A failure while the rows were arriving keeps those that came.
struct SearchResult
{
    bool ok() const { return !failure.has_value(); }
    const QuestionIds& value() const { return rows; }
    QuestionIds& value() { return rows; }
    const DbError& error() const { return *failure; }

    QuestionIds rows;
    ItemText itemText = ItemText::AsStored;
    std::optional<DbError> failure;
    bool statementRan = false;
};

// The columns the field search may look in, by the index of the label that asks for it: 1 quest,
// 2 respond, 3 ref, 5 classquest, 6 classrequester. Any other index gives "".
QString SearchColumn(int labelIndex);

// The searches of the question window. Each asks only for the keys, in the server's order. A search
// text is a LIKE pattern as typed (its % and _ keep their meaning), bound as a value. The field and
// all-fields searches forgive case, accents and the Arabic spellings that writers mix (the server folds
// the pattern as it folds the stored texts): they find every question that the pattern finds in the
// stored texts as they are, and its spelling variants besides. The result says whether its questions are
// listed as stored or trimmed.
//
// `statementRan`, when given, is called once the statement has run and before its rows are read: the
// window empties its list there, so that the old list is gone before the new one is built.
using StatementRan = std::function<void()>;
SearchResult SearchInColumn(ServerConnection& server, const QString& column, const QString& text,
                                      const StatementRan& statementRan = {});
SearchResult SearchInAnyField(ServerConnection& server, const QString& text,
                                        const StatementRan& statementRan = {});
SearchResult SearchByQuester(ServerConnection& server, const QString& name,
                                       const StatementRan& statementRan = {});
SearchResult SearchSince(ServerConnection& server, double firstStamp, const StatementRan& statementRan = {});
SearchResult SearchByAnswerGiver(ServerConnection& server, double answerGiver,
                                           const StatementRan& statementRan = {});
SearchResult SearchBetween(ServerConnection& server, double fromStamp, double toStamp,
                                     const StatementRan& statementRan = {});

// Reads the row with this key into `question`, field by field in a fixed order; `shownText` becomes its
// `quest`. False when no such row is stored (any more). A failure part-way leaves the fields filled
// before it with their new values.
DbResult<bool> LoadQuestion(ServerConnection& server, qint64 questid, const QString& shownText,
                            SelectedQuestion& question);
// The same, where `quest` becomes the row's own question text as the list showed it (`itemText`).
DbResult<bool> LoadQuestion(ServerConnection& server, qint64 questid, ItemText itemText, SelectedQuestion& question);

// The first `characters` characters of the questions with these keys, as the list shows them
// (`itemText`), by key; keys no longer stored are missing.
DbResult<QHash<qint64, QString>> FetchHeads(ServerConnection& server, const QuestionIds& ids, int characters,
                                            ItemText itemText);

// Deletes the question with this key; the number of rows the server counted.
DbResult<int> DeleteQuestion(ServerConnection& server, double questid);

// What the answer editor writes over a question's row. Texts are written as given.
struct AnswerFields
{
    QString quest;
    QString respond;
    double date = 0;
    QString classquest;
    double answergiver = 0;
    QString ref;
};
// Rewrites the row with this key; the number of rows the server matched.
DbResult<int> SaveAnswer(ServerConnection& server, double questid, const AnswerFields& fields);

// A new question as the ask form stores it; `answergiver` is left to the table's default 0.
struct NewQuestion
{
    QString quest;
    QString respond;
    double date = 0;
    QString quester;
    QString classrequester;
    QString classquest;
    QString ref;
    QString tel;
    QString email;
    QString adress;
};
using IdSource = std::function<double()>;
// Inserts the question under a fresh id from `newId`. An id already taken is replaced by another
// draw, a few times, so two questions never share one. The number of rows the server counted.
DbResult<int> InsertQuestion(ServerConnection& server, const NewQuestion& question, const IdSource& newId);

} // namespace rovanta
