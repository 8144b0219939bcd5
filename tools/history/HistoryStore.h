#pragma once

#include "server/DbResult.h"

#include <QString>

#include <optional>
#include <vector>

namespace rovanta {

class ServerConnection;

// One old version of a question as the server's history keeps it. Times are UTC, to the microsecond.
struct QuestionVersion
{
    qint64 historyId = 0;
    QString changedAt;
    QString changedBy; // the account@host whose statement replaced or deleted it
    QString changeKind; // "update" or "delete"
    QString questStart; // the first characters of its question text, as stored
};

// A question whose last recorded change deleted it, and that is not stored now.
struct DeletedQuestion
{
    qint64 questid = 0;
    QuestionVersion lastVersion;
};

// How many characters of a question text the lists carry.
constexpr int QuestStartLength = 60;

// The versions of one question, oldest first; empty when none was recorded.
DbResult<std::vector<QuestionVersion>> ListQuestionVersions(ServerConnection& server, qint64 questid);

// The deleted questions, by questid.
DbResult<std::vector<DeletedQuestion>> ListDeletedQuestions(ServerConnection& server);

struct RestoreOutcome
{
    enum Kind {
        Inserted, // the question was gone and is stored again
        Updated, // the stored row was overwritten; its old state went into the history
        NoVersion, // the question has no recorded version, or historyId names no version at all
        OtherQuestion, // historyId is a version of another question: nothing was changed
    };
    Kind kind = NoVersion;
    qint64 historyId = 0; // the version brought back
    qint64 otherQuestid = 0; // for OtherQuestion
    qint64 replacedHistoryId = 0; // for Updated: the version that now holds the overwritten row, 0 if none
};

// Brings back one version of a question under its own questid: historyId, or the latest recorded
// version when none is given, every column as the history holds it, NULLs included. One transaction:
// the row is inserted when it is gone, else every column of it is overwritten.
DbResult<RestoreOutcome> RestoreQuestion(ServerConnection& server, qint64 questid,
                                         std::optional<qint64> historyId = std::nullopt);

} // namespace rovanta
