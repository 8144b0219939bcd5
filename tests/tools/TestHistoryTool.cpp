/*
 * Tests the question-history tool against the suite's own database: argument parsing, the version
 * and deleted listings, restoring a deleted or overwritten question, and the built program run end
 * to end. initTestCase creates the TestDatabase and opens one ServerConnection for the library
 * calls, while the fixture's own link arranges and checks rows. init resets the tables before each
 * test, so every test starts with empty tables and no history. Rows are inserted with the twelve
 * columns of QuestionColumns. Checks compare whole rows as strings, with NULL shown as <NULL>, or
 * use table checksums and counts to prove that nothing changed.
 */
#include "history/HistoryCommand.h"
#include "history/HistoryStore.h"
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"
#include "server/ServerConnection.h"
#include "support/TestDatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

namespace {

// The order here is the order of insertQuestion's values and of row()'s output: questid first,
// then eleven more.
const QString QuestionColumns = QStringLiteral(
    "questid, quest, respond, ref, date, quester, classrequester, classquest, answergiver, tel, email, adress");

// A question with what stored text holds in practice: Arabic, CR LF, an emoji, a quote, NULL columns.
const QString ArabicQuestion = QStringLiteral("ما هي جرعة الباراسيتامول لطفل وزنه 12 كغ؟\r\nشكراً 🙏 \"عاجل\"");
const QString ArabicAnswer = QStringLiteral("15 mg/kg every 6 hours;\r\nلا تتجاوز 4 جرعات يومياً.\r\n");

// Keeps NULL apart from an empty string, so a restore that turns NULL into '' (or back) makes
// row() comparisons fail.
QString shown(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("<NULL>") : value.toString();
}

} // namespace

class TestHistoryTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parse_data();
    void parse();

    void versionsListed();
    void deletedListed();
    void deletedQuestionRestoredIntact();
    void answerBroughtBackToChosenVersion();
    void restoreRefused_data();
    void restoreRefused();

    void commandLineEndToEnd_data();
    void commandLineEndToEnd();

private:
    void insertQuestion(qint64 questid, const QVariantList& values);
    QStringList row(qint64 questid);
    QString everything();

    // Arranges and checks rows through the fixture's own link.
    std::unique_ptr<TestDatabase> m_db;
    // The connection passed to the history routines under test; it signs in with the fixture's
    // settings, the same account as the fixture link.
    std::unique_ptr<ServerConnection> m_server;
};

void TestHistoryTool::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("HistoryTool"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_server = std::make_unique<ServerConnection>(m_db->settings());
    // An empty string from OpenServerConnection means the connection opened.
    QCOMPARE(m_server->OpenServerConnection(), QString());
}

void TestHistoryTool::init()
{
    // Runs before every test function, so ids such as 31 or 81 can be reused and history ids start
    // anew.
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

void TestHistoryTool::insertQuestion(qint64 questid, const QVariantList& values)
{
    // `values` must hold the eleven columns after questid, in QuestionColumns order; the
    // placeholders are bound in that order.
    QVERIFY2(m_db->exec(QStringLiteral("INSERT INTO DIC (") + QuestionColumns
                            + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        QVariantList { questid } + values),
             qPrintable(m_db->error()));
}

// The stored row, every column, NULL told apart from ''; empty when there is no such row.
QStringList TestHistoryTool::row(qint64 questid)
{
    // Only the first row is read, with questid bound as a value.
    auto query = m_db->query(
        QStringLiteral("SELECT ") + QuestionColumns + QStringLiteral(" FROM DIC WHERE questid = ?"), { questid });
    QStringList values;
    if (query.ok() && query.value().next()) {
        for (int i = 0; i < query.value().columnCount(); ++i)
            values << shown(query.value().value(i));
    }
    return values;
}

// The question table and its history, summed up by the server.
QString TestHistoryTool::everything()
{
    // For each table, adds the checksum (column 1 of CHECKSUM TABLE's row) and the row count, e.g.
    // "123 3 456 2". Any insert, update or delete in either table changes the string. A failed
    // checksum query just leaves that sum out.
    QStringList sums;
    for (const QString& table : { QStringLiteral("DIC"), QStringLiteral("DIC_history") }) {
        auto query = m_db->query(QStringLiteral("CHECKSUM TABLE ") + table);
        if (query.ok() && query.value().next())
            sums << shown(query.value().value(1));
        sums << m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toString();
    }
    return sums.join(QLatin1Char(' '));
}

void TestHistoryTool::parse_data()
{
    // exitCode -1 means the parser left the command to run; 0 or 2 means it ended the run itself
    // with `output`, which is matched as a prefix.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("command");
    QTest::addColumn<qlonglong>("questid");
    QTest::addColumn<qlonglong>("historyId"); // 0: none given
    QTest::addColumn<QString>("configFile");

    // Each row that runs a command also gives the command, questid, historyId and config file it
    // must yield.
    QTest::newRow("versions") << QStringList { "versions", "17" } << -1 << "" << int(HistoryRequest::Versions) << 17LL
                              << 0LL << "";
    QTest::newRow("deleted, with --config") << QStringList { "--config", "/tmp/a b.conf", "deleted" } << -1 << ""
                                            << int(HistoryRequest::Deleted) << 0LL << 0LL << "/tmp/a b.conf";
    // The questid must come back exactly as this 64-bit value.
    QTest::newRow("restore the latest") << QStringList { "restore", "9007199254740993" } << -1 << ""
                                        << int(HistoryRequest::Restore) << 9007199254740993LL << 0LL << "";
    QTest::newRow("restore a version, -c") << QStringList { "-c", "x.conf", "restore", "17", "42" } << -1 << ""
                                           << int(HistoryRequest::Restore) << 17LL << 42LL << "x.conf";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << "Usage: rovanta-history [OPTION]... COMMAND" << 0 << 0LL
                            << 0LL << "";
    QTest::newRow("--version") << QStringList { "--version" } << 0 << "rovanta-history 2." << 0 << 0LL << 0LL << "";
    QTest::newRow("no command") << QStringList {} << 2 << "rovanta-history: no command given" << 0 << 0LL << 0LL << "";
    QTest::newRow("unknown command") << QStringList { "undelete", "17" } << 2
                                     << "rovanta-history: unknown command 'undelete'" << 0 << 0LL << 0LL << "";
    QTest::newRow("versions without questid")
        << QStringList { "versions" } << 2 << "rovanta-history: versions needs a QUESTID" << 0 << 0LL << 0LL << "";
    QTest::newRow("questid not a number")
        << QStringList { "restore", "17x" } << 2 << "rovanta-history: QUESTID must be a whole number, not '17x'" << 0
        << 0LL << 0LL << "";
    // 0 is refused, so a history id of 0 can stand for "none given" in the rows.
    QTest::newRow("history id not positive")
        << QStringList { "restore", "17", "0" } << 2 << "rovanta-history: HISTORY_ID must be a positive whole number"
        << 0 << 0LL << 0LL << "";
    QTest::newRow("versions takes one questid") << QStringList { "versions", "17", "42" } << 2
                                                << "rovanta-history: unexpected argument '42'" << 0 << 0LL << 0LL << "";
    QTest::newRow("deleted takes nothing")
        << QStringList { "deleted", "17" } << 2 << "rovanta-history: unexpected argument '17'" << 0 << 0LL << 0LL << "";
    QTest::newRow("unknown option") << QStringList { "--force", "deleted" } << 2 << "rovanta-history: Unknown option"
                                    << 0 << 0LL << 0LL << "";
}

// Prepends a program name, because the parser takes the whole argv, name first.
void TestHistoryTool::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(int, command);
    QFETCH(qlonglong, questid);
    QFETCH(qlonglong, historyId);
    QFETCH(QString, configFile);
    const HistoryRequest request = ParseHistoryArguments(QStringList { QStringLiteral("rovanta-history") } + arguments);
    QCOMPARE(request.exitCode, exitCode);
    // An empty expected output requires the request's output to be empty too, so a successful
    // parse prints nothing.
    QVERIFY2(output.isEmpty() ? request.output.isEmpty() : request.output.startsWith(output),
             qPrintable(request.output));
    // When the parser decided the exit itself, the command fields carry nothing to check.
    if (exitCode >= 0)
        return;
    QCOMPARE(int(request.command), command);
    QCOMPARE(request.questid, questid);
    // A missing history id is read as 0, matching the column's "none given".
    QCOMPARE(request.historyId.value_or(0), historyId);
    QCOMPARE(request.configFile, configFile);
}

// Question 31 is updated and then deleted. Question 32 is updated too, so a listing that leaked
// other questions' versions would show more than two.
void TestHistoryTool::versionsListed()
{
    insertQuestion(31,
                   { ArabicQuestion, QStringLiteral("first"), QVariant(), 20141128, QVariant(), QVariant(), QVariant(),
                     0, QVariant(), QVariant(), QVariant() });
    insertQuestion(32,
                   { QStringLiteral("another"), QStringLiteral("r"), QVariant(), 20141128, QVariant(), QVariant(),
                     QVariant(), 0, QVariant(), QVariant(), QVariant() });
    QCOMPARE(int(UpdateField(*m_server, QStringLiteral("DIC"), QStringLiteral("respond"), QStringLiteral("second"),
                             QStringLiteral("questid"), 31)),
             int(RowsCounted));
    QCOMPARE(int(UpdateField(*m_server, QStringLiteral("DIC"), QStringLiteral("respond"), QStringLiteral("changed"),
                             QStringLiteral("questid"), 32)),
             int(RowsCounted));
    QCOMPARE(DeleteQuestion(*m_server, 31).value(), 1);

    const auto versions = ListQuestionVersions(*m_server, 31);
    QVERIFY(versions.ok());
    // Insert, update and delete leave two versions, so storing a row records none.
    QCOMPARE(versions.value().size(), size_t(2));
    const QuestionVersion& first = versions.value().at(0);
    const QuestionVersion& last = versions.value().at(1);
    QVERIFY(first.historyId < last.historyId);
    QCOMPARE(first.changeKind, QStringLiteral("update"));
    QCOMPARE(last.changeKind, QStringLiteral("delete"));
    // Both links sign in with the fixture's account, so the recorded user equals the fixture
    // link's USER().
    QCOMPARE(first.changedBy, m_db->scalar(QStringLiteral("SELECT USER()")).toString());
    // The version holds the row as it was before the change, so its start is the question's
    // original text.
    QCOMPARE(first.questStart, ArabicQuestion.left(QuestStartLength));
    // Microseconds tell apart changes made within one second.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}$"))
                 .match(first.changedAt)
                 .hasMatch(),
             qPrintable(first.changedAt));

    // The listing keeps one version a line: the text's line break is a blank there.
    HistoryRequest request;
    request.command = HistoryRequest::Versions;
    request.questid = 31;
    // Runs the same listing as the command line, in process, with its output kept as text.
    const HistoryReply reply = RunHistoryCommand(*m_server, request);
    QCOMPARE(reply.exitCode, int(ExitDone));
    const QStringList lines = reply.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Three lines for two versions: the line before them comes first, and versions follow in
    // history order.
    QCOMPARE(lines.size(), 3);
    // Tab-separated fields: history id, time, user, kind, and the start of the question with
    // OneLine applied.
    QCOMPARE(lines.at(1),
             QStringLiteral("%1\t%2\t%3\tupdate\t%4")
                 .arg(first.historyId)
                 .arg(first.changedAt, first.changedBy, OneLine(ArabicQuestion.left(QuestStartLength))));
    QVERIFY(!lines.at(1).contains(QLatin1Char('\r')));
    QVERIFY(lines.at(2).startsWith(QString::number(last.historyId) + QLatin1Char('\t')));

    // Question 33 was never stored: nothing on stdout, ExitNotFound, and one message line on
    // stderr.
    request.questid = 33;
    const HistoryReply none = RunHistoryCommand(*m_server, request);
    QCOMPARE(none.exitCode, int(ExitNotFound));
    QCOMPARE(none.out, QString());
    QCOMPARE(none.err, QStringLiteral("rovanta-history: no version of question 33 is recorded\n"));
}

void TestHistoryTool::deletedListed()
{
    // Eleven values for insertQuestion: quest 'q', respond 'r', date, answergiver 0, and the rest
    // NULL.
    const QVariantList plain
        = { QStringLiteral("q"), QStringLiteral("r"), QVariant(), 20141128, QVariant(), QVariant(), QVariant(), 0,
            QVariant(),          QVariant(),          QVariant() };
    for (qint64 id : { 41, 42, 43, 44, 45, 46, 47 })
        insertQuestion(id, plain);
    // Question 43 ends with a delete in history, yet it is stored now and is not listed. So a
    // listed question needs a delete as its latest version and no current row under its questid.
    QVERIFY_SQL(*m_db,
                (QStringList {
                    // deleted: listed
                    QStringLiteral("DELETE FROM DIC WHERE questid = 41"),
                    // deleted after an update: listed once
                    QStringLiteral("UPDATE DIC SET respond = 'r2' WHERE questid = 42"),
                    QStringLiteral("DELETE FROM DIC WHERE questid = 42"),
                    // deleted and stored again: not listed
                    QStringLiteral("DELETE FROM DIC WHERE questid = 43"),
                    QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (43, 'again')"),
                    // deleted, stored again, changed: its last version is an update, not listed
                    QStringLiteral("DELETE FROM DIC WHERE questid = 44"),
                    QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (44, 'again')"),
                    QStringLiteral("UPDATE DIC SET quest = 'again and changed' WHERE questid = 44"),
                    // only changed: not listed
                    QStringLiteral("UPDATE DIC SET respond = 'r2' WHERE questid = 45"),
                    // deleted, stored again and deleted again: listed once, with its last delete
                    QStringLiteral("DELETE FROM DIC WHERE questid = 46"),
                    QStringLiteral("INSERT INTO DIC (questid, quest) VALUES (46, 'second life')"),
                    QStringLiteral("DELETE FROM DIC WHERE questid = 46"),
                    // given another questid: gone under the old one, yet not deleted
                    QStringLiteral("UPDATE DIC SET questid = 147 WHERE questid = 47"),
                }));
    const auto deleted = ListDeletedQuestions(*m_server);
    QVERIFY(deleted.ok());
    QStringList listed;
    for (const DeletedQuestion& question : deleted.value())
        listed << QStringLiteral("%1 %2 %3")
                      .arg(question.questid)
                      .arg(question.lastVersion.changeKind, question.lastVersion.questStart);
    // Each question is listed once, with its latest delete. Since a version keeps the row before
    // the change, 42 shows 'q' and 46 shows the text of its second life.
    QCOMPARE(listed, (QStringList { "41 delete q", "42 delete q", "46 delete second life" }));
}

void TestHistoryTool::deletedQuestionRestoredIntact()
{
    // Email is '' while tel, ref, classrequester and adress are NULL, so the restore must keep ''
    // and NULL apart in the same row.
    insertQuestion(51,
                   { ArabicQuestion, ArabicAnswer, QVariant(), 20141128, QStringLiteral("منى عادل"), QVariant(),
                     QStringLiteral("Pediatrics"), 1005, QVariant(), QStringLiteral(""), QVariant() });
    insertQuestion(52,
                   { QStringLiteral("a neighbour"), QStringLiteral("r"), QVariant(), 20141128, QVariant(), QVariant(),
                     QVariant(), 0, QVariant(), QVariant(), QVariant() });
    const QStringList original = row(51);
    const QStringList neighbour = row(52);
    // DeleteQuestion reports one row removed, and the delete's version keeps the whole row.
    QCOMPARE(DeleteQuestion(*m_server, 51).value(), 1);
    QVERIFY(row(51).isEmpty());
    const qint64 versions = m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_history")).toLongLong();

    // Without a history id, the latest version is used; here that is the delete, so the row is
    // inserted again.
    const auto restored = RestoreQuestion(*m_server, 51);
    QVERIFY2(restored.ok(), qPrintable(restored.error().text));
    QCOMPARE(restored.value().kind, RestoreOutcome::Inserted);
    QCOMPARE(row(51), original);
    // Compares stored bytes as hex, so the Arabic text, the emoji and the CR LF must come back as
    // the same UTF-8.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT HEX(quest) FROM DIC WHERE questid = 51")).toString(),
             QString::fromLatin1(ArabicQuestion.toUtf8().toHex().toUpper()));
    // The neighbour row shows that the restore touched only questid 51.
    QCOMPARE(row(52), neighbour);
    // Storing it again replaced nothing: no version is added.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM DIC_history")).toLongLong(), versions);
    // Once the row is stored again, the question no longer counts as deleted.
    QVERIFY(ListDeletedQuestions(*m_server).value().empty());
}

void TestHistoryTool::answerBroughtBackToChosenVersion()
{
    insertQuestion(61,
                   { ArabicQuestion, QStringLiteral("answer one"), QStringLiteral("ref one"), 20141128,
                     QStringLiteral("Mona"), QVariant(), QStringLiteral("Pediatrics"), 1005, QVariant(), QVariant(),
                     QVariant() });
    insertQuestion(62,
                   { QStringLiteral("a neighbour"), QStringLiteral("r"), QVariant(), 20141128, QVariant(), QVariant(),
                     QVariant(), 0, QVariant(), QVariant(), QVariant() });
    const QStringList neighbour = row(62);
    const QStringList first = row(61);
    // The answer editor writes the whole answer each time.
    const auto save = [this](const QString& respond, const QString& ref, double answergiver) {
        AnswerFields fields;
        fields.quest = ArabicQuestion;
        fields.respond = respond;
        fields.date = 20141201;
        fields.classquest = QStringLiteral("Pediatrics");
        fields.answergiver = answergiver;
        fields.ref = ref;
        const auto saved = SaveAnswer(*m_server, 61, fields);
        QVERIFY(saved.ok() && saved.value() == 1);
    };
    // Two saves make two update versions; the first of them holds the row as it was inserted.
    save(QStringLiteral("answer two"), QStringLiteral("ref two"), 1009);
    save(QStringLiteral("answer three\r\n🙂"), QString(), 1020);
    const QStringList third = row(61);

    const auto versions = ListQuestionVersions(*m_server, 61).value();
    QCOMPARE(versions.size(), size_t(2));
    const qint64 versionOne = versions.at(0).historyId;

    // Asking for version one overwrites the current row, which held answer three, with the
    // inserted row.
    const auto restored = RestoreQuestion(*m_server, 61, versionOne);
    QVERIFY2(restored.ok(), qPrintable(restored.error().text));
    QCOMPARE(restored.value().kind, RestoreOutcome::Updated);
    QCOMPARE(restored.value().historyId, versionOne);
    QCOMPARE(row(61), first);

    // The overwritten answer is now the latest version: restoring without a version undoes the restore.
    const auto after = ListQuestionVersions(*m_server, 61).value();
    // The restore's own overwrite is recorded as a third version, an update holding answer three,
    // and replacedHistoryId names it.
    QCOMPARE(after.size(), size_t(3));
    QCOMPARE(after.back().changeKind, QStringLiteral("update"));
    QCOMPARE(restored.value().replacedHistoryId, after.back().historyId);
    // Without an id the latest version, the one just recorded, comes back, so the row is answer
    // three again.
    const auto undone = RestoreQuestion(*m_server, 61);
    QVERIFY(undone.ok());
    QCOMPARE(undone.value().historyId, after.back().historyId);
    QCOMPARE(row(61), third);

    // Bringing back what is stored already changes nothing and adds no version.
    const qint64 latest = ListQuestionVersions(*m_server, 61).value().back().historyId;
    // The row already matches that version: Updated is reported with replacedHistoryId 0 and no
    // version is added.
    const auto twice = RestoreQuestion(*m_server, 61, after.back().historyId);
    QVERIFY(twice.ok());
    QCOMPARE(twice.value().kind, RestoreOutcome::Updated);
    QCOMPARE(twice.value().replacedHistoryId, 0LL);
    QCOMPARE(ListQuestionVersions(*m_server, 61).value().back().historyId, latest);
    QCOMPARE(row(61), third);
    QCOMPARE(row(62), neighbour);
    // All of this stays on question 61: the neighbour, never changed, has no version.
    QVERIFY(ListQuestionVersions(*m_server, 62).value().empty());
}

void TestHistoryTool::restoreRefused_data()
{
    QTest::addColumn<qlonglong>("questid");
    // The message holds %1 for the history id where the row gives one.
    QTest::addColumn<QString>("version"); // "", or whose version: "other" (question 72's), "none" (no such)
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("question without history") << 73LL << "" << int(RestoreOutcome::NoVersion)
                                              << "rovanta-history: no version of question 73 is recorded; nothing "
                                                 "was changed\n";
    // The version exists but belongs to question 72, so it must not be written into question 71.
    QTest::newRow("another question's version") << 71LL << "other" << int(RestoreOutcome::OtherQuestion)
                                                << "rovanta-history: version %1 is one of question 72, not of "
                                                   "question 71; nothing was changed\n";
    QTest::newRow("no such version") << 71LL << "none" << int(RestoreOutcome::NoVersion)
                                     << "rovanta-history: there is no version %1; nothing was changed\n";
}

void TestHistoryTool::restoreRefused()
{
    QFETCH(qlonglong, questid);
    QFETCH(QString, version);
    QFETCH(int, kind);
    QFETCH(QString, message);
    // 71 and 72 get one version each from the update; 73 is only inserted and so has none.
    QVERIFY_SQL(*m_db,
                (QStringList { QStringLiteral("INSERT INTO DIC (questid, quest, respond) VALUES "
                                              "(71, 'q71', 'r1'), (72, 'q72', 'r1'), (73, 'q73', 'r1')"),
                               QStringLiteral("UPDATE DIC SET respond = 'r2' WHERE questid IN (71, 72)") }));
    // Left empty for the "" row, which asks for the latest version.
    std::optional<qint64> historyId;
    if (version == QLatin1String("other"))
        historyId = m_db->scalar(QStringLiteral("SELECT history_id FROM DIC_history WHERE questid = 72")).toLongLong();
    else if (version == QLatin1String("none"))
        historyId = m_db->scalar(QStringLiteral("SELECT MAX(history_id) + 1000 FROM DIC_history")).toLongLong();
    const QString before = everything();

    const auto restored = RestoreQuestion(*m_server, questid, historyId);
    // A refusal is still an ok() result; its kind says why nothing was done.
    QVERIFY(restored.ok());
    QCOMPARE(int(restored.value().kind), kind);
    // Equal sums and counts show that the refusal changed neither table.
    QCOMPARE(everything(), before);

    HistoryRequest request;
    request.command = HistoryRequest::Restore;
    request.questid = questid;
    request.historyId = historyId;
    // Runs the same refusal through the command path: ExitNotFound, the message on stderr, and
    // again no change.
    const HistoryReply reply = RunHistoryCommand(*m_server, request);
    QCOMPARE(reply.exitCode, int(ExitNotFound));
    // The first row's message has no placeholder and no id to fill in.
    QCOMPARE(reply.err, historyId ? message.arg(*historyId) : message);
    QCOMPARE(everything(), before);
}

void TestHistoryTool::commandLineEndToEnd_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<bool>("storedAfter");

    // The listing goes to stdout and the count line goes to stderr.
    QTest::newRow("deleted") << QStringList { "deleted" } << true << 0 << "81\t"
                             << "1 deleted question(s)" << false;
    QTest::newRow("versions") << QStringList { "versions", "81" } << true << 0 << "\tdelete\t"
                              << "" << false;
    QTest::newRow("restore") << QStringList { "restore", "81" } << true << 0 << "question 81 is stored again as version"
                             << "" << true;
    QTest::newRow("restore a version that is not there") << QStringList { "restore", "81", "999999" } << true << 3 << ""
                                                         << "there is no version 999999" << false;
    // An unreachable server comes from a closed port in the config file, not from a stopped
    // server.
    QTest::newRow("server unreachable") << QStringList { "deleted" } << false << 1 << ""
                                        << "rovanta-history: cannot connect to 127.0.0.1:" << false;
    QTest::newRow("wrong command line") << QStringList { "restore" } << true << 2 << ""
                                        << "needs a QUESTID" << false;
    QTest::newRow("--help") << QStringList { "--help" } << true << 0 << "Usage: rovanta-history"
                            << "" << false;
}

void TestHistoryTool::commandLineEndToEnd()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, reachable);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(bool, storedAfter);
    insertQuestion(81,
                   { ArabicQuestion, ArabicAnswer, QVariant(), 20141128, QVariant(), QVariant(), QVariant(), 0,
                     QVariant(), QVariant(), QVariant() });
    const QStringList original = row(81);
    // Every row starts the same way: 81 inserted and then deleted, so its only version is the
    // delete.
    QCOMPARE(DeleteQuestion(*m_server, 81).value(), 1);

    // The server comes from the file named by --config; nothing of the machine's or the user's own counts.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const ServerSettings s = m_db->settings();
    QFile config(home.filePath(QStringLiteral("history.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The test account's settings, with the port swapped for a closed one when the row wants the
    // server unreachable.
    config.write(QStringLiteral("[server]\nhost=%1\nport=%2\ndatabase=%3\nuser=%4\npassword=%5\n")
                     .arg(s.host)
                     .arg(reachable ? s.port : TestDatabase::closedPort())
                     .arg(s.database, s.user, s.password)
                     .toUtf8());
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removes every ROVANTA_ variable, so none of the suite's own settings reaches the program.
    for (const QString& name : env.keys()) {
        if (name.startsWith(QLatin1String("ROVANTA_")))
            env.remove(name);
    }
    // The XDG paths point into the empty temporary directory, so no config or state file of the
    // user or the machine can be found there.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("etc")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));

    QProcess program;
    program.setProcessEnvironment(env);
    // The --config option comes first, and the row's arguments follow it.
    program.start(QStringLiteral(ROVANTA_HISTORY_BINARY),
                  QStringList { QStringLiteral("--config"), config.fileName() } + arguments);
    // Also false when the program never started, so a missing binary fails here.
    QVERIFY(program.waitForFinished(30000));
    const QString stdoutText = QString::fromUtf8(program.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(stderrText));
    // On a wrong exit code, both streams are printed to show what the program said.
    QVERIFY2(program.exitCode() == exitCode, qPrintable(stdoutText + stderrText));
    QVERIFY2(out.isEmpty() ? stdoutText.isEmpty() : stdoutText.contains(out), qPrintable(stdoutText));
    QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.contains(err), qPrintable(stderrText));
    // Only the restore row brings 81 back, and it must come back equal to the row before the
    // delete; every other row must leave it absent.
    QCOMPARE(row(81), storedAfter ? original : QStringList());
}

QTEST_MAIN(TestHistoryTool)
#include "TestHistoryTool.moc"
