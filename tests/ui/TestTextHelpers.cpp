/*
 * Data-driven Qt Test cases for the rovanta text helpers: turning date stamps into text, writing
 * line files, drawing random ids and filling the speciality combo box. Each `_data` slot registers
 * named columns and rows, and QTest then runs the slot of the same name once per row, fetching
 * values by column name. The file-writing cases write into a QTemporaryDir and read the bytes back
 * through `readAll`, so they check the exact bytes on disk, line endings included. `randomId`
 * checks each drawn value and also the statistics of 2000 draws.
 */
#include "ui/SpecialityList.h"
#include "ui/TextHelpers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

class TestTextHelpers : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls each `_data` slot before its partner slot and runs the partner once per row
    // added there.
    void stampToDateText_data();
    void stampToDateText();
    void writeLinesFile_data();
    void writeLinesFile();
    void writeLinesFileReplacesAndResolvesRelativePaths();
    void writeLinesFileReportsErrors();
    void randomId();
    void fillSpecialityList();

private:
    static QByteArray readAll(const QString& path);
};

// Returns the marker "<missing>" when the file cannot be opened, so a file that was never created
// cannot pass as one of the rows that expect empty contents.
QByteArray TestTextHelpers::readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void TestTextHelpers::stampToDateText_data()
{
    QTest::addColumn<QVariant>("stamp");
    QTest::addColumn<QString>("text");

    // 20140106 splits into year 2014, month 01 and day 06, joined with dashes.
    QTest::newRow("stamp") << QVariant(20140106.0) << "2014-01-06";
    QTest::newRow("last day") << QVariant(20401231.0) << "2040-12-31";
    // Zero gives the year "0" and empty month and day, while the dashes are still written.
    QTest::newRow("zero") << QVariant(0.0) << "0--";
    QTest::newRow("year only") << QVariant(2014.0) << "2014--";
    // Whole numbers, 64-bit numbers and text must all give the same result as the double form.
    QTest::newRow("whole number") << QVariant(20140106) << "2014-01-06";
    QTest::newRow("64-bit number") << QVariant(qlonglong(20140106)) << "2014-01-06";
    QTest::newRow("text") << QVariant(QStringLiteral("20140106")) << "2014-01-06";
    // Seven characters give "2014", "01" and "0": a cut piece is kept short rather than padded,
    // and row "longer text" shows that characters after the eighth are dropped.
    QTest::newRow("short text") << QVariant(QStringLiteral("2014010")) << "2014-01-0";
    QTest::newRow("longer text") << QVariant(QStringLiteral("2014010699")) << "2014-01-06";
    // Empty and null values both give just the two separators.
    QTest::newRow("empty text") << QVariant(QString()) << "--";
    QTest::newRow("null") << QVariant() << "--";
}

void TestTextHelpers::stampToDateText()
{
    QFETCH(QVariant, stamp);
    QFETCH(QString, text);
    QCOMPARE(rovanta::StampToDateText(stamp), text);
}

void TestTextHelpers::writeLinesFile_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("contents");

    // Writing stops at the first empty line, and every written line ends in CR LF; "e,f" is never
    // reached.
    QTest::newRow("stops at an empty line") << QStringList { "a,b", "c,d", "", "e,f" } << QByteArray("a,b\r\nc,d\r\n");
    // A line of spaces counts as empty, but in row "only blanks are trimmed" a lone tab does not
    // stop the writing and is written as is.
    QTest::newRow("a line of blanks stops too") << QStringList { "a,b", "   ", "e,f" } << QByteArray("a,b\r\n");
    QTest::newRow("first line empty") << QStringList { "", "a,b" } << QByteArray();
    QTest::newRow("no lines") << QStringList {} << QByteArray();
    QTest::newRow("blanks kept") << QStringList { "  a , b  " } << QByteArray("  a , b  \r\n");
    QTest::newRow("only blanks are trimmed") << QStringList { "\t", "x" } << QByteArray("\t\r\nx\r\n");
    // Non-Latin text must reach the file as UTF-8 bytes.
    QTest::newRow("Arabic") << QStringList { QStringLiteral("سؤال,جواب") }
                            << (QStringLiteral("سؤال,جواب").toUtf8() + "\r\n");
}

void TestTextHelpers::writeLinesFile()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, contents);

    // The temporary directory and everything written into it are removed when `dir` goes out of
    // scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("DIC.csv"));
    QString error;
    // The error text is passed in so that a failed write shows its reason in the test log.
    QVERIFY2(rovanta::WriteLinesFile(lines, path, &error), qPrintable(error));
    QCOMPARE(readAll(path), contents);
}

void TestTextHelpers::writeLinesFileReplacesAndResolvesRelativePaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The working directory is changed so that the bare name "DIC.csv" resolves inside the
    // temporary directory.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        // The inner scope closes the file before the write under test. The older contents are
        // longer than the new line, so leftover bytes would show if the file were not truncated.
        QFile old(QStringLiteral("DIC.csv"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer export\r\n");
    }
    const bool written = rovanta::WriteLinesFile({ QStringLiteral("1,q") }, QStringLiteral("DIC.csv"));
    // Restored before the checks below, so that a failing check does not leave the process in a
    // directory that is about to be deleted.
    QDir::setCurrent(previous);

    QVERIFY(written);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("DIC.csv"))), QByteArray("1,q\r\n"));
}

void TestTextHelpers::writeLinesFileReportsErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two paths that cannot be written: one in a subdirectory that does not exist, and one naming
    // the directory itself.
    const QString paths[] = { dir.filePath(QStringLiteral("missing/DIC.csv")), dir.path() };
    for (const QString& path : paths) {
        QString error;
        QVERIFY2(!rovanta::WriteLinesFile({ QStringLiteral("a") }, path, &error), qPrintable(path));
        QVERIFY2(!error.isEmpty(), qPrintable(path));
    }
    // The error text is optional.
    QVERIFY(!rovanta::WriteLinesFile({ QStringLiteral("a") }, paths[0]));
}

void TestTextHelpers::randomId()
{
    // Each id must be a whole number in [0, 4e10), and all 2000 must differ, since duplicates
    // would shrink the set below Count.
    constexpr int Count = 2000;
    QSet<double> seen;
    double sum = 0;
    double sumOfSquares = 0;
    for (int i = 0; i < Count; ++i) {
        const double id = rovanta::RandomId();
        QVERIFY2(id == std::trunc(id), qPrintable(QString::number(id, 'f')));
        QVERIFY2(id >= 0 && id < 4e10, qPrintable(QString::number(id, 'f')));
        seen.insert(id);
        sum += id;
        sumOfSquares += id * id;
    }
    QCOMPARE(seen.size(), Count);

    // Four independent draws from [0, 10^10) sum to a mean of 2e10 with a spread of 1e10 * sqrt(4/12),
    // about 5.8e9. Draws that are nearly equal (a generator re-seeded before each draw) or one draw times
    // four spread twice as wide.
    const double mean = sum / Count;
    // Population standard deviation taken as sqrt(E[x²] − mean²).
    const double spread = std::sqrt(sumOfSquares / Count - mean * mean);
    QVERIFY2(mean > 1.9e10 && mean < 2.1e10, qPrintable(QString::number(mean, 'g', 4)));
    // Four near-equal draws spread about 4 × 2.89e9 ≈ 1.15e10, far above the upper bound of 6.6e9.
    QVERIFY2(spread > 5.0e9 && spread < 6.6e9, qPrintable(QString::number(spread, 'g', 4)));
}

void TestTextHelpers::fillSpecialityList()
{
    QComboBox list;
    // The item added first must stay first, so the fill appends rather than clears.
    list.addItem(QStringLiteral("already there"));
    rovanta::FillSpecialityList(&list);

    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    // The items must come in exactly this order, and the spellings are compared character by
    // character.
    QCOMPARE(items,
             (QStringList { "already there", "Gynecology", "Pediatrics", "Oncology", "Orthopedics", "Internal Medicine",
                            "Pharmacology", "Clinical Pharmacy", "Toxocology" }));
}

// QTEST_MAIN sets up the application object that the QComboBox widget needs.
QTEST_MAIN(TestTextHelpers)
#include "TestTextHelpers.moc"
