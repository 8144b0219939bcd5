/*
 * Tests the question export at two levels: single values passed through AppendCsvValue, and whole
 * tables written by ExportQuestions from a TestDatabase into a temporary folder. The value tests
 * check that the byte-level writer matches the CsvText cleaner and turns formula-like cells into
 * text. The export tests check the outcome, the row count, the exact bytes written, the progress
 * callback and that failure or cancelling leaves the old file unchanged. One database and one
 * folder serve the whole run; init empties the database before each test, so every test starts
 * from an empty table.
 */
#include "values/Conventions.h"
#include "export/QuestionExport.h"
#include "values/CsvCell.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace rovanta;
using rovanta::test::TestDatabase;

// QtTest runs initTestCase once, then init before each private slot, taking the slots in the order
// they are declared.
class TestQuestionExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void valueCleaningMatchesCsvText_data();
    void valueCleaningMatchesCsvText();
    void formulaCellsAreText_data();
    void formulaCellsAreText();
    void writesEveryRowInTableOrder();
    void emptyTableGivesAnEmptyFile();
    void serverLostMidwayKeepsTheOldFile();
    void cancelKeepsTheOldFile();
    void unwritablePathFails();
    void unreachableServerFails();

private:
    // Returns the marker "<missing>" when the file cannot be opened, so a missing file never
    // compares equal to an expected empty file.
    QByteArray readFile(const QString& name) const;
    // Seeds a known 10-byte content so a test can tell a replaced file from one left untouched.
    bool writeOldFile(const QString& name);
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Built in initTestCase rather than the constructor, so it is null until the first slot runs.
    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_dir;
};

void TestQuestionExport::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("QuestionExport"));
    // If initTestCase fails, QtTest runs none of the test functions.
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(m_dir.isValid());
}

void TestQuestionExport::init()
{
    // Without this reset, rows inserted by one test would change the exact file and row count
    // another test expects.
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
}

QByteArray TestQuestionExport::readFile(const QString& name) const
{
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool TestQuestionExport::writeOldFile(const QString& name)
{
    QFile file(path(name));
    // write returns the number of bytes written, and "old,file\r\n" is exactly 10 bytes, so a
    // short write also counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("old,file\r\n") == 10;
}

void TestQuestionExport::valueCleaningMatchesCsvText_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "Metformin";
    QTest::newRow("blanks around, kept inside") << "  a  b  ";
    QTest::newRow("comma") << " 1,5 ";
    QTest::newRow("only commas") << ",,,";
    QTest::newRow("comma at the ends") << ", x ,";
    QTest::newRow("CR LF") << "line one\r\nline two";
    QTest::newRow("lone CR and lone LF stay") << "a\rb\nc";
    QTest::newRow("CR CR LF") << "a\r\r\nb";
    QTest::newRow("CR LF at the end, after a blank") << "a \r\n";
    QTest::newRow("tab is no blank") << "\ta\t";
    QTest::newRow("Arabic comma is no comma") << "القاهرة، مدينة نصر, الحي";
    QTest::newRow("emoji") << "💊 twice daily, 🙂";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "    ";
}

// AppendCsvValue works on raw UTF-8 bytes, while CsvText works on a QString, and both must agree.
// When the cleaned text starts with a formula byte, the writer must add a single leading
// apostrophe.
void TestQuestionExport::valueCleaningMatchesCsvText()
{
    QFETCH(QString, value);
    QByteArray line;
    const QByteArray bytes = value.toUtf8();
    AppendCsvValue(line, bytes.constData(), bytes.size());
    const QString cleaned = CsvText(value);
    // QChar::toLatin1 yields 0 for a character outside Latin-1, so only a Latin-1 first character
    // is tested by IsFormulaStart.
    const bool formula = !cleaned.isEmpty() && IsFormulaStart(cleaned.at(0).toLatin1());
    QCOMPARE(QString::fromUtf8(line), formula ? QLatin1Char('\'') + cleaned : cleaned);
}

void TestQuestionExport::formulaCellsAreText_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    // The comma inside the formula also becomes ';', as any comma does in this unquoted format.
    QTest::newRow("equals") << "=HYPERLINK(\"http://x\",\"dose\")" << "'=HYPERLINK(\"http://x\";\"dose\")";
    QTest::newRow("plus") << "+1+cmd|' /C calc'!A0" << "'+1+cmd|' /C calc'!A0";
    QTest::newRow("minus") << "-2+3" << "'-2+3";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("tab") << "\t=1" << "'\t=1";
    // The lone CR is kept and starts a new row in the file, so "=1" after it gets its own
    // apostrophe.
    QTest::newRow("CR, and the row it starts") << "\r=1" << "'\r'=1";
    // Blanks are trimmed before the check, so the '=' counts as the first byte.
    QTest::newRow("after the blanks that are trimmed") << "   =1" << "'=1";
    // Only such a cell: every other byte stays as the cleaning makes it.
    QTest::newRow("inside the text") << "dose = 5 mg, -2" << "dose = 5 mg; -2";
    QTest::newRow("a number") << "20141128" << "20141128";
    QTest::newRow("an apostrophe already") << "'=1" << "'=1";
    // CR LF is replaced by "|||" first, so the cell starts with '|' and no apostrophe is added.
    QTest::newRow("CR LF first becomes the line mark") << "\r\n=1" << "|||=1";
    // The file is not quoted: a lone line break the value keeps starts a new row, whose first cell is text
    // too.
    QTest::newRow("after a lone LF") << "see\n=HYPERLINK(\"http://x\",\"dose\")" << "see\n'=HYPERLINK(\"http://x\";\"dose\")";
    QTest::newRow("after a lone CR") << "see\r+A1" << "see\r'+A1";
    QTest::newRow("after each of several") << "=a\n-b\n@c" << "'=a\n'-b\n'@c";
    // The lone CR stays, and the CR LF pair becomes "|||". The '=' then follows '|' rather than a
    // line break, so it is not prefixed.
    QTest::newRow("a lone CR before a CR LF") << "a\r\r\n=1" << "a\r|||=1";
    QTest::newRow("a line break and text") << "a\nb" << "a\nb";
    QTest::newRow("Arabic") << "=جرعة" << "'=جرعة";
    // A cell holding only a number runs nothing and names nothing: it stays as stored, so that whatever
    // else reads the file gets the number.
    QTest::newRow("international telephone") << "+213 586 11 19 07" << "+213 586 11 19 07";
    QTest::newRow("negative number") << "-5" << "-5";
    QTest::newRow("telephone with parentheses and dashes") << " +20 (2) 2500-0001 " << "+20 (2) 2500-0001";
    QTest::newRow("decimal") << "-0.25" << "-0.25";
    QTest::newRow("number after a lone LF") << "tel:\n+213 586 11 19 07" << "tel:\n+213 586 11 19 07";
    QTest::newRow("number then a formula row") << "+213 5\n=1" << "+213 5\n'=1";
    QTest::newRow("formula then a number row") << "=1\n-2" << "'=1\n-2";
    // After CR LF becomes "|||", the cell is "+213 5|||x", which is not just a number, so it is
    // prefixed.
    QTest::newRow("number, CR LF, text stays one cell") << "+213 5\r\nx" << "'+213 5|||x";
    // A sign with no digits is not a number, so it is treated as a formula start.
    QTest::newRow("sign alone") << "-" << "'-";
    // The comma becomes ';', so the cell is no longer a lone number and is prefixed.
    QTest::newRow("two numbers with a comma") << "+213 5, +213 6" << "'+213 5; +213 6";
    QTest::newRow("number with a letter") << "+1e5" << "'+1e5";
    QTest::newRow("number with a plus inside") << "+213+5" << "'+213+5";
    QTest::newRow("number then a function") << "-1 SUM(A1)" << "'-1 SUM(A1)";
    QTest::newRow("empty") << "" << "";
}

void TestQuestionExport::formulaCellsAreText()
{
    QFETCH(QString, value);
    QFETCH(QString, cell);
    QByteArray line;
    const QByteArray bytes = value.toUtf8();
    AppendCsvValue(line, bytes.constData(), bytes.size());
    QCOMPARE(QString::fromUtf8(line), cell);
}

void TestQuestionExport::writesEveryRowInTableOrder()
{
    // The ids are inserted out of key order (30, then 7) to show that the file follows the key.
    // The SQL escapes \r\n store a real CR LF, which the file shows as "|||".
    QVERIFY_SQL(*m_db, QStringLiteral(
                           "INSERT INTO DIC (questid, quest, respond, ref, date, quester, classrequester, classquest, "
                           "answergiver, tel, email, adress) VALUES "
                           "(30, ' Dose, please ', 'Line one\\r\\nLine two', NULL, 20141128, 'Ahmed', 'Pharmacy', "
                           "'Kids', 1005, NULL, 'a@example.org', 'القاهرة.مدينة نصر'), "
                           "(7, 'ما الجرعة؟ 💊', '', 'BNF, 2014', NULL, NULL, NULL, NULL, 0, '0100', NULL, NULL)"));
    QVERIFY(writeOldFile(QStringLiteral("DIC.csv")));
    // Collects every (written, total) pair the export reports.
    QList<QPair<qint64, qint64>> calls;
    const ExportOutcome outcome = ExportQuestions(m_db->settings(), path(QStringLiteral("DIC.csv")),
                                                  [&calls](qint64 written, qint64 total) {
                                                      calls << qMakePair(written, total);
                                                      return true;
                                                  });
    QCOMPARE(outcome.result, ExportOutcome::Result::Written);
    QCOMPARE(outcome.rows, 2);
    // Table order is key order; every column in the table's order; nothing quoted, no header.
    const QByteArray expected = QStringLiteral("7,ما الجرعة؟ 💊,,BNF; 2014,,,,,0,0100,,\r\n"
                                               "30,Dose; please,Line one|||Line two,,20141128,Ahmed,Pharmacy,Kids,"
                                               "1005,,a@example.org,القاهرة.مدينة نصر\r\n")
                                    .toUtf8();
    QCOMPARE(readFile(QStringLiteral("DIC.csv")), expected);
    QVERIFY(!calls.isEmpty());
    // The final progress call reports written equal to total, here 2 of 2.
    QCOMPARE(calls.last(), qMakePair(qint64(2), qint64(2)));
    // Nothing left behind beside the file.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("DIC.csv") });
}

void TestQuestionExport::emptyTableGivesAnEmptyFile()
{
    QVERIFY(writeOldFile(QStringLiteral("empty.csv")));
    // With no rows, the old file is still replaced. readFile returns an empty array rather than
    // "<missing>", so the file exists with zero bytes.
    const ExportOutcome outcome = ExportQuestions(m_db->settings(), path(QStringLiteral("empty.csv")), {});
    QCOMPARE(outcome.result, ExportOutcome::Result::Written);
    QCOMPARE(outcome.rows, 0);
    QCOMPARE(readFile(QStringLiteral("empty.csv")), QByteArray());
}

void TestQuestionExport::serverLostMidwayKeepsTheOldFile()
{
    // Far more than the link's buffers hold, so the rows are still streaming when the link dies.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest, respond) SELECT seq, CONCAT('question ', seq), "
                                      "REPEAT('answer, ', 200) FROM seq_1_to_20000"));
    QVERIFY(writeOldFile(QStringLiteral("lost.csv")));
    bool killed = false;
    const ExportOutcome outcome
        = ExportQuestions(m_db->settings(), path(QStringLiteral("lost.csv")), [this, &killed](qint64, qint64) {
              if (!killed) {
                  const QVariant id = m_db->scalar(QStringLiteral(
                      "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'select * from DIC%'"));
                  killed = id.isValid() && m_db->exec(QStringLiteral("KILL %1").arg(id.toLongLong()));
              }
              return true;
          });
    QVERIFY(killed);
    QCOMPARE(outcome.result, ExportOutcome::Result::Failed);
    QVERIFY2(!outcome.error.isEmpty(), "the failure is described");
    // Fewer than 20000 rows shows the failure came mid-stream, not after the last row.
    QVERIFY(outcome.rows < 20000);
    QCOMPARE(readFile(QStringLiteral("lost.csv")), QByteArray("old,file\r\n"));
    // No leftover file starting with "lost" is allowed beside the kept file.
    QCOMPARE(QDir(m_dir.path()).entryList({ QStringLiteral("lost*") }, QDir::Files),
             QStringList { QStringLiteral("lost.csv") });
}

void TestQuestionExport::cancelKeepsTheOldFile()
{
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO DIC (questid, quest) SELECT seq, CONCAT('q', seq) FROM seq_1_to_3000"));
    QVERIFY(writeOldFile(QStringLiteral("cancel.csv")));
    qint64 total = 0;
    const ExportOutcome outcome = ExportQuestions(m_db->settings(), path(QStringLiteral("cancel.csv")),
                                                  [&total](qint64 written, qint64 all) {
                                                      total = all;
                                                      // Returning false once 1000 rows are reported asks
                                                      // the export to stop, which gives the Cancelled
                                                      // result.
                                                      return written < 1000;
                                                  });
    QCOMPARE(outcome.result, ExportOutcome::Result::Cancelled);
    // total captures the callback's second argument, the full row count of 3000.
    QCOMPARE(total, qint64(3000));
    QCOMPARE(readFile(QStringLiteral("cancel.csv")), QByteArray("old,file\r\n"));
    // The server is free for the next export at once.
    QCOMPARE(ExportQuestions(m_db->settings(), path(QStringLiteral("cancel.csv")), {}).rows, qint64(3000));
}

void TestQuestionExport::unwritablePathFails()
{
    const ExportOutcome outcome
        = ExportQuestions(m_db->settings(), path(QStringLiteral("no-such-folder/DIC.csv")), {});
    QCOMPARE(outcome.result, ExportOutcome::Result::Failed);
    QVERIFY(!outcome.error.isEmpty());
}

void TestQuestionExport::unreachableServerFails()
{
    ServerSettings settings = m_db->settings();
    // A port where nothing listens, so the connection itself fails.
    settings.port = TestDatabase::closedPort();
    QVERIFY(writeOldFile(QStringLiteral("down.csv")));
    const ExportOutcome outcome = ExportQuestions(settings, path(QStringLiteral("down.csv")), {});
    QCOMPARE(outcome.result, ExportOutcome::Result::Failed);
    // 2003 and 2002 are the MySQL client's codes for failing to connect over TCP and over a local
    // socket.
    QVERIFY(outcome.error.contains(QStringLiteral("2003")) || outcome.error.contains(QStringLiteral("2002")));
    QCOMPARE(readFile(QStringLiteral("down.csv")), QByteArray("old,file\r\n"));
}

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestQuestionExport)
#include "TestQuestionExport.moc"
