#pragma once

#include "questions/SelectedQuestion.h"
#include "server/DbResult.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace rovanta {

class ServerConnection;

// One row of a search result: what the list shows and the key that opens exactly that row again.
struct ListedQuestion
{
    qint64 questid = 0;
    QString quest;
};
using QuestionRows = std::vector<ListedQuestion>;

// A search's rows, or its failure. A failure while the rows were arriving keeps those that came.
struct SearchResult
{
    bool ok() const { return !failure.has_value(); }
    const QuestionRows& value() const { return rows; }
    QuestionRows& value() { return rows; }
    const DbError& error() const { return *failure; }

    QuestionRows rows;
    std::optional<DbError> failure;
    bool statementRan = false;
};

// The columns the field search may look in, by the index of the label that asks for it: 1 quest,
// 2 respond, 3 ref, 5 classquest, 6 classrequester. Any other index gives "".
QString SearchColumn(int labelIndex);

// The searches of the question window. Each asks only for the key and the question text, in the
// server's order. A search text is a LIKE pattern as typed (its % and _ keep their meaning), bound as
// a value. Rows come back either as stored or with the question text trimmed, as each search shows them.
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
