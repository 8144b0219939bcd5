/*
 * Checks the address table and the functions that read it. One test loads the table into m_list,
 * and every test after it reads that copy. Entries sit at positions 1 to 308, and position 0 is
 * empty. MatchAddress is checked for whole-entry, part-of-entry and no-match results.
 * FilterAddressList is checked for its wildcard syntax and its running time, and SplitAddress for
 * the split at the dot. LikePattern is checked against a regular-expression translation on random
 * patterns and texts.
 */
#include "accounts/AddressList.h"
#include "accounts/LikePattern.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace rovanta;

class TestAddressList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void table();
    void everyEntryPickedWholeMatches();
    void filter_data();
    void filter();
    void filterTimeGrowsWithLengthsOnly_data();
    void filterTimeGrowsWithLengthsOnly();
    void patternAgreesWithRegexTranslation_data();
    void patternAgreesWithRegexTranslation();
    void matchAddress_data();
    void matchAddress();
    void matchIgnoresLetterCaseInsideOnly();
    void split_data();
    void split();

private:
    // Filled once by initTestCase, then only read. Slot 0 is empty, so list positions equal the
    // table numbers used in the data rows.
    QStringList m_list;
};

void TestAddressList::initTestCase()
{
    LoadAddressList(m_list);
}

void TestAddressList::table()
{
    QCOMPARE(m_list.size(), 309);
    // Slot 0 holds an empty string, not an entry.
    QCOMPARE(m_list.at(0), QString());
    QCOMPARE(m_list.at(1), QStringLiteral("مطروح.الحمام"));
    QCOMPARE(m_list.at(167), QStringLiteral("الغربية.بسيون"));
    QCOMPARE(m_list.at(306), QStringLiteral("القاهرة.العباسية"));
    QCOMPARE(m_list.at(307), QStringLiteral("الاسكندرية.الرمل"));
    QCOMPARE(m_list.at(308), QStringLiteral("اخري.اخري"));
    // Every entry has exactly one dot, so each splits into a governorate and a centre.
    for (int i = 1; i <= 308; ++i)
        QCOMPARE(m_list.at(i).count(QLatin1Char('.')), 1);

    // The characters that belong to some entries.
    QList<int> blankAfterDot;
    QList<int> blankAtEnd;
    QList<int> noBreakSpace;
    for (int i = 1; i <= 308; ++i) {
        const QString& entry = m_list.at(i);
        if (entry.contains(QStringLiteral(". ")))
            blankAfterDot << i;
        if (entry.endsWith(QLatin1Char(' ')))
            blankAtEnd << i;
        if (entry.contains(QChar(0x00A0)))
            noBreakSpace << i;
    }
    // These blanks belong to the entries themselves; the filter and match rows below depend on
    // them being kept.
    QCOMPARE(blankAfterDot, (QList<int> { 23, 39, 52, 88, 262, 287, 300 }));
    QCOMPARE(blankAtEnd, (QList<int> { 27, 75, 101, 159, 164, 171, 178, 278, 284 }));
    // One ends in a no-break space; another has one right after its dot, as the table gives it.
    QCOMPARE(noBreakSpace, (QList<int> { 275, 298 }));
    QVERIFY(m_list.at(275).endsWith(QChar(0x00A0)));
    QCOMPARE(m_list.at(298), QStringLiteral("اسوان.\u00A0أسوان"));
    QCOMPARE(m_list.at(23), QStringLiteral("قنا. نجع حمادي"));

    // 27 governorates and the catch-all.
    QSet<QString> governorates;
    // SplitAddress gives the part before the dot. The expected 28 counts the catch-all as its own
    // governorate.
    for (int i = 1; i <= 308; ++i)
        governorates << SplitAddress(m_list.at(i)).governorate;
    QCOMPARE(governorates.size(), 28);
}

void TestAddressList::everyEntryPickedWholeMatches()
{
    // Each entry must give the whole-entry result 1. This includes entries that begin with another
    // entry, such as 37 and 40.
    for (int i = 1; i <= 308; ++i)
        QVERIFY2(MatchAddress(m_list, m_list.at(i)) == 1, qPrintable(QString::number(i)));
}

void TestAddressList::filter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("entries"); // table positions, in table order; {-1} for "all"

    // An empty filter shows every entry but the empty slot 0.
    QTest::newRow("empty lists all") << "" << QList<int> { -1 };
    QTest::newRow("the catch-all") << "اخري" << QList<int> { 308 };
    QTest::newRow("a centre") << "بسيون" << QList<int> { 167 };
    QTest::newRow("across the dot") << "الغربية.بس" << QList<int> { 167 };
    QTest::newRow("a governorate") << "السويس." << QList<int> { 190, 191, 192, 193, 194 };
    // "*" matches any run of characters, including an empty run.
    QTest::newRow("* any run") << "مطروح.*ي" << QList<int> { 2, 4, 6, 7, 9 };
    QTest::newRow("? any one character") << "حي ال?رب" << QList<int> { 72, 190 };
    QTest::newRow("# one digit") << "حي #" << QList<int> { 126 };
    QTest::newRow("[list]") << "سوهاج.[أج]" << QList<int> { 37, 40, 42, 45 };
    QTest::newRow("[!list]") << "سوهاج.[!أج]" << QList<int> { 36, 38, 39, 41, 43, 44, 46, 47, 48, 49 };
    // Blanks are compared as characters, so blanks around the dot that no entry has match nothing.
    QTest::newRow("characters compare exactly") << "سوهاج . " << QList<int>();
    QTest::newRow("a blank after the dot") << ". " << QList<int> { 23, 39, 52, 88, 262, 287, 300 };
    // A "[" with no "]" makes the pattern invalid, so nothing is listed; it does not match a
    // literal "[".
    QTest::newRow("unclosed bracket lists nothing") << "[سو" << QList<int>();
    QTest::newRow("nothing matches") << "xyz" << QList<int>();
}

void TestAddressList::filter()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, entries);
    QStringList expected;
    if (entries == QList<int> { -1 }) {
        // Table order without slot 0 is the order FilterAddressList must return.
        expected = m_list.mid(1);
    } else {
        for (int i : entries)
            expected << m_list.at(i);
    }
    // The comparison includes order, so results must come in table order.
    QCOMPARE(FilterAddressList(m_list, filter), expected);
}

void TestAddressList::filterTimeGrowsWithLengthsOnly_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("entries");
    // Stars each followed by "?" make a backtracking matcher try every way of sharing the text among
    // them before it gives up on an entry: near a second or more a keystroke over the whole list.
    QTest::newRow("ten *? then #?#, nothing matches")
        << QString(QStringLiteral("*?").repeated(10) + "#?#") << QList<int>();
    // The same stars with a single "#" do match two entries, so the bound is not met only by
    // answering no.
    QTest::newRow("ten *? then #, two match")
        << QString(QStringLiteral("*?").repeated(10) + "#") << QList<int> { 126, 129 };
    // Two more stars must stay under the same bound: time may grow with the lengths but not
    // explode.
    QTest::newRow("twelve *? then #?#") << QString(QStringLiteral("*?").repeated(12) + "#?#") << QList<int>();
}

void TestAddressList::filterTimeGrowsWithLengthsOnly()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, entries);
    QStringList expected;
    for (int i : entries)
        expected << m_list.at(i);
    QElapsedTimer timer;
    // Only the filter call is timed, not the building of the expected list.
    timer.start();
    const QStringList shown = FilterAddressList(m_list, filter);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(shown, expected);
    // A generous bound, no benchmark: a matcher that backtracks takes most of a second or more here.
    QVERIFY2(elapsed < 200, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

namespace {

// The translation into a regular expression that the picker used before, kept as the reference the
// matcher must agree with. It backtracks, so it is fed short patterns only.
std::optional<QRegularExpression> regexTranslation(const QString& pattern)
{
    QString regex;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            // DotMatchesEverythingOption is set below, so ".*" also runs across line breaks, as
            // "*" does.
            regex += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            regex += QLatin1Char('.');
        } else if (c == QLatin1Char('#')) {
            regex += QLatin1String("[0-9]");
        } else if (c == QLatin1Char('[')) {
            // The first "]" after "[" closes the list, so "[]" is an empty list, not a list
            // holding "]".
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                return std::nullopt;
            QString list = pattern.mid(i + 1, close - i - 1);
            bool negated = false;
            if (list.startsWith(QLatin1Char('!'))) {
                negated = true;
                list.remove(0, 1);
            }
            if (list.isEmpty()) {
                // "[]" adds nothing and so matches no character. "[!]" matches any one character.
                regex += negated ? QStringLiteral(".") : QString();
            } else {
                QString set;
                for (qsizetype k = 0; k < list.size(); ++k) {
                    const QChar m = list.at(k);
                    // A hyphen between two members makes a range. At either end of the list it is
                    // escaped and taken literally.
                    if (m == QLatin1Char('-') && k > 0 && k + 1 < list.size())
                        set += QLatin1Char('-');
                    else if (m == QLatin1Char('\\') || m == QLatin1Char('^') || m == QLatin1Char('[')
                             || m == QLatin1Char(']') || m == QLatin1Char('-'))
                        set += QLatin1Char('\\') + QString(m);
                    else
                        set += m;
                }
                // A set the engine refuses, such as the reversed range in "[b-a]", makes the
                // expression invalid; isValid then gives nullopt.
                regex += (negated ? QLatin1String("[^") : QLatin1String("[")) + set + QLatin1Char(']');
            }
            i = close;
        } else {
            // Every other character is escaped, so ".", "^" and "\" outside a list match only
            // themselves.
            regex += QRegularExpression::escape(QString(c));
        }
    }
    // Anchoring makes the whole text match, not just a part of it.
    QRegularExpression expression(QRegularExpression::anchoredPattern(regex),
                                  QRegularExpression::DotMatchesEverythingOption);
    if (!expression.isValid())
        return std::nullopt;
    return expression;
}

QString randomText(QRandomGenerator& random, const QStringList& pieces, int most)
{
    QString text;
    // The count runs from 0 to most inclusive, so the empty text and empty pattern are drawn too.
    for (int n = random.bounded(most + 1); n > 0; --n)
        text += pieces.at(random.bounded(pieces.size()));
    return text;
}

} // namespace

void TestAddressList::patternAgreesWithRegexTranslation_data()
{
    // Patterns are made of pieces, texts of characters, both drawn at random from a few that meet.
    QTest::addColumn<QStringList>("patternPieces");
    QTest::addColumn<QStringList>("characters");
    QTest::addColumn<quint32>("seed");

    // The set holds a non-ASCII digit that "#" and [0-9] must not take, a line break, and a
    // character stored as two UTF-16 units that "?" must take as one.
    const QStringList characters { "a", "b", "1", "7",  "٣",
                                   "-", "!", "^", "\\", "[",
                                   "]", ".", "ب", "\n", QStringLiteral("😀") };
    QTest::newRow("wildcards and characters")
        << QStringList { "*", "?", "#", "a", "b", "1", ".", "ب", "\\", "^" } << characters << 1u;
    QTest::newRow("lists, ranges and negation")
        << QStringList { "*", "?", "a", "[ab]", "[!ab]", "[a-c]", "[!0-9]", "[1-7a]", "[]", "[!]", "[ب]", "[😀]" }
        << characters << 2u;
    QTest::newRow("hyphens, brackets and marks inside lists")
        << QStringList { "*",    "?",   "a",    "[-a]", "[a-]",   "[!-]",  "[--a]", "[a-b-c]", "[a--]",
                         "[!!]", "[^]", "[\\]", "[[]",  "[\\-a]", "[b-a]", "[!",    "]",       "[" }
        << characters << 3u;
}

void TestAddressList::patternAgreesWithRegexTranslation()
{
    QFETCH(QStringList, patternPieces);
    QFETCH(QStringList, characters);
    QFETCH(quint32, seed);
    // A fixed seed per row makes every failure repeatable.
    QRandomGenerator random(seed);
    int patterns = 0;
    int matched = 0;
    for (int p = 0; p < 2000; ++p) {
        const QString pattern = randomText(random, patternPieces, 6);
        const auto reference = regexTranslation(pattern);
        const auto like = LikePattern::parse(pattern);
        // Both sides must agree on which patterns are invalid before any text is tried.
        QVERIFY2(reference.has_value() == like.has_value(), qPrintable(QStringLiteral("pattern %1").arg(pattern)));
        if (!reference)
            continue;
        ++patterns;
        for (int t = 0; t < 20; ++t) {
            const QString text = randomText(random, characters, 6);
            const bool expected = reference->match(text).hasMatch();
            // Counts matches so the closing check can show the random draws produced matches at
            // all.
            matched += expected;
            QVERIFY2(like->matches(text) == expected,
                     qPrintable(QStringLiteral("pattern %1, text %2: the reference says %3")
                                    .arg(pattern, text, expected ? "match" : "no match")));
        }
    }
    // The draws reach both answers often enough to mean something.
    QVERIFY2(patterns > 500 && matched > 1000, qPrintable(QStringLiteral("%1 %2").arg(patterns).arg(matched)));
}

void TestAddressList::matchAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("whole entry") << "مطروح.الحمام" << 1;
    // 2 means the text is part of an entry but not a whole entry.
    QTest::newRow("governorate alone") << "مطروح" << 2;
    QTest::newRow("centre alone") << "الحمام" << 2;
    // The empty text counts as part of an entry, not as no match.
    QTest::newRow("empty text") << "" << 2;
    QTest::newRow("text added before") << "xمطروح.الحمام" << 0;
    // No trimming is done, so one added trailing blank gives 0.
    QTest::newRow("text added after") << "مطروح.الحمام " << 0;
    QTest::newRow("entry 40 after its prefix 37") << "سوهاج.أخميم الجديدة" << 1;
    QTest::newRow("entry 37") << "سوهاج.أخميم" << 1;
    QTest::newRow("blank after the dot kept") << "قنا. نجع حمادي" << 1;
    QTest::newRow("blank after the dot dropped") << "قنا.نجع حمادي" << 0;
    QTest::newRow("no-break space kept") << QStringLiteral("اسيوط.القوصية\u00A0") << 1;
    // Without its no-break space the text is still part of entry 275, so it gives 2 rather than 1.
    QTest::newRow("no-break space dropped") << "اسيوط.القوصية" << 2;
    // Entry 23's centre, with the blank after its dot, counts as a part.
    QTest::newRow("the centre with its leading blank") << " نجع حمادي" << 2;
}

void TestAddressList::matchAddress()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QCOMPARE(int(MatchAddress(m_list, text)), result);
}

void TestAddressList::matchIgnoresLetterCaseInsideOnly()
{
    // The table is Arabic, which has no letter case; a list with Latin entries shows the rule.
    const QStringList list { QString(), QStringLiteral("Giza.Dokki"), QStringLiteral("Cairo.Maadi") };
    QCOMPARE(int(MatchAddress(list, QStringLiteral("Cairo.Maadi"))), 1);
    // Other letter case gives 2, not 1. Only an exact text is a whole entry; ignoring case it
    // still counts as a part.
    QCOMPARE(int(MatchAddress(list, QStringLiteral("cairo.maadi"))), 2);
    QCOMPARE(int(MatchAddress(list, QStringLiteral("DOKKI"))), 2);
    // A text in no entry, in any case, gives 0.
    QCOMPARE(int(MatchAddress(list, QStringLiteral("Alexandria"))), 0);
}

void TestAddressList::split_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("governorate");
    QTest::addColumn<QString>("centre");
    QTest::newRow("plain") << "الغربية.بسيون" << "الغربية" << "بسيون";
    // The split is at the dot with no trimming, so the blank starts the centre.
    QTest::newRow("blank after the dot stays with the centre") << "قنا. نجع حمادي" << "قنا" << " نجع حمادي";
}

void TestAddressList::split()
{
    QFETCH(QString, entry);
    QFETCH(QString, governorate);
    QFETCH(QString, centre);
    const AddressParts parts = SplitAddress(entry);
    QCOMPARE(parts.governorate, governorate);
    QCOMPARE(parts.centre, centre);
}

QTEST_MAIN(TestAddressList)
#include "TestAddressList.moc"
