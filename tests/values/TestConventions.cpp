/*
 * Data-driven Qt Test cases for the value conventions: trimming and CSV or SQL escaping of text,
 * reading a leading number, rounding half to even, range-checked conversion to 16-bit integers and
 * building date stamps. Most checks pair a `_data` slot, which lists input and expected output
 * rows, with a slot that fetches one row and compares a single call. The rows are the precise
 * record of each edge case: what counts as a blank, which line breaks are replaced and what
 * happens at the int16 limits. No widgets are used, so the tests run without a GUI.
 */
#include "values/Conventions.h"
#include "server/QueryHelpers.h"

#include <QtTest>

using namespace rovanta;

class TestConventions : public QObject
{
    Q_OBJECT

private slots:
    void trimText_data();
    void trimText();
    void csvText_data();
    void csvText();
    void sqlText();
    void leadingNumber_data();
    void leadingNumber();
    void roundHalfEven_data();
    void roundHalfEven();
    void toInt16Limits();
    void todayStamp();
};

void TestConventions::trimText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // A null variant and a null QString both give empty text.
    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString)) << QString();
    QTest::newRow("inner blank kept") << QVariant(QStringLiteral("  a b  ")) << QStringLiteral("a b");
    // Only spaces are trimmed: "\ta\r\n " loses its trailing space but keeps the tab and the CR
    // LF.
    QTest::newRow("tabs and line breaks stay") << QVariant(QStringLiteral("\ta\r\n ")) << QStringLiteral("\ta\r\n");
    // The full eight digits are expected, with no exponent form and no trailing ".0".
    QTest::newRow("whole number") << QVariant(20140106.0) << QStringLiteral("20140106");
    QTest::newRow("fraction") << QVariant(9.5) << QStringLiteral("9.5");
    // The value is above the 32-bit range, so it must print without being cut.
    QTest::newRow("integer") << QVariant(qlonglong(40000000000)) << QStringLiteral("40000000000");
    QTest::newRow("arabic") << QVariant(QStringLiteral(" شريط الاخبار ")) << QStringLiteral("شريط الاخبار");
}

void TestConventions::trimText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(TrimText(value), expected);
}

void TestConventions::csvText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // The text is trimmed first and then each ASCII comma becomes a semicolon, so a value cannot
    // split a CSV field.
    QTest::newRow("comma") << QVariant(QStringLiteral(" 1,5 ")) << QStringLiteral("1;5");
    // Only the CR LF pair becomes "|||"; row "lone cr and lf stay" keeps a single CR or LF.
    QTest::newRow("crlf") << QVariant(QStringLiteral("line one\r\nline two")) << QStringLiteral("line one|||line two");
    QTest::newRow("lone cr and lf stay") << QVariant(QStringLiteral("a\rb\nc")) << QStringLiteral("a\rb\nc");
    QTest::newRow("trailing comma then blank") << QVariant(QStringLiteral("a ,")) << QStringLiteral("a ;");
    // The Arabic comma is a different character from ',' and is left as it is.
    QTest::newRow("arabic comma kept") << QVariant(QStringLiteral("حي النصر، القاهرة"))
                                       << QStringLiteral("حي النصر، القاهرة");
    QTest::newRow("null") << QVariant() << QString();
}

void TestConventions::csvText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(CsvText(value), expected);
}

void TestConventions::sqlText()
{
    QCOMPARE(SqlText(QStringLiteral("it's")), QStringLiteral("it s"));
    // " ''x " is trimmed to "''x" before each apostrophe becomes a space, which gives "  x".
    // Replacing first would have trimmed the spaces away.
    QCOMPARE(SqlText(QStringLiteral(" ''x ")), QStringLiteral("  x"));
}

void TestConventions::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("no number") << QStringLiteral("abc") << 0.0;
    QTest::newRow("digits then letters") << QStringLiteral("12abc") << 12.0;
    // Spaces anywhere are skipped, so " 1 2 3" reads as 123.
    QTest::newRow("blanks ignored") << QStringLiteral(" 1 2 3") << 123.0;
    QTest::newRow("fraction") << QStringLiteral("2.5") << 2.5;
    QTest::newRow("leading zeros") << QStringLiteral("00123") << 123.0;
    QTest::newRow("minus") << QStringLiteral("-42x") << -42.0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << 1000.0;
    // An exponent with no digits is dropped and the number before it is kept.
    QTest::newRow("dangling exponent") << QStringLiteral("7e") << 7.0;
    QTest::newRow("dot only") << QStringLiteral(".") << 0.0;
    QTest::newRow("leading dot") << QStringLiteral(".5") << 0.5;
    // Text that starts with no digit, sign or dot reads as 0.
    QTest::newRow("apostrophe") << QStringLiteral("' OR '1'='1") << 0.0;
    // Only ASCII digits count.
    QTest::newRow("arabic digits are not read") << QStringLiteral("١٢") << 0.0;
}

void TestConventions::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(LeadingNumber(text), expected);
}

void TestConventions::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // Ties go to the even neighbour (2.5→2, 3.5→4, 8.5→8, 9.5→10, −2.5→−2), and values that are
    // not ties round to the nearest integer.
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("9.5") << 9.5 << 10.0;
    QTest::newRow("8.5") << 8.5 << 8.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("2.6") << 2.6 << 3.0;
}

void TestConventions::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(RoundHalfEven(value), expected);
}

void TestConventions::toInt16Limits()
{
    // The value is rounded before the range check: 32767.4 becomes 32767 and fits, while 32767.5
    // rounds half-even to 32768 and is refused.
    QCOMPARE(ToInt16(32767.4), std::optional<qint16>(32767));
    QCOMPARE(ToInt16(32767.5), std::optional<qint16>());
    QCOMPARE(ToInt16(-32768.0), std::optional<qint16>(-32768));
    QCOMPARE(ToInt16(1e300), std::optional<qint16>());
    // The text " 2.5 " is trimmed and read as 2.5, which rounds half-even to 2. "2x" is refused
    // even though LeadingNumber would read 2, so the whole text must be a number.
    QCOMPARE(TextToInt16(QStringLiteral(" 2.5 ")), std::optional<qint16>(2));
    QCOMPARE(TextToInt16(QStringLiteral("two")), std::optional<qint16>());
    QCOMPARE(TextToInt16(QStringLiteral("2x")), std::optional<qint16>());
    QCOMPARE(TextToInt16(QVariant()), std::optional<qint16>());
}

void TestConventions::todayStamp()
{
    // The stamp is year × 10000 + month × 100 + day: 2026 × 10000 + 12 × 100 + 6 = 20261206.
    QCOMPARE(TodayStamp(QDate(2026, 12, 6)), 20261206.0);
    QCOMPARE(TodayStamp(QDate(2014, 11, 28)), 20141128.0);
    // The FixedClock form takes the date from the clock it is given, and StampText prints the
    // stamp as eight digits.
    QCOMPARE(StampText(TodayStamp(FixedClock(QDate(2014, 1, 6)))), QStringLiteral("20140106"));
}

// No GUI is needed, so only a core application object is created.
QTEST_GUILESS_MAIN(TestConventions)
#include "TestConventions.moc"
