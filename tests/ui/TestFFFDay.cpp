/*
 * Tests the FFFDay date picker. It is a dialog whose year, month and day lists write the chosen
 * date into a double the caller passes in, as a yyyymmdd number such as 20140106. Each activation
 * of the window resets that double to 0. Command1 accepts only when all three lists have a choice;
 * otherwise it shows WrongDate through the ScriptedPrompter and stays open. Command2, Esc and the
 * close box reject and leave 0. The prompter is shared, is cleared at the start of each test that
 * reads its messages, and opens the pickers modally in the last test.
 */
#include "support/ScriptedPrompter.h"
#include "support/X11Titles.h"
#include "ui/FFFDay.h"
#include "ui/Fonts.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using rovanta::FFFDay;
using rovanta::test::ScriptedPrompter;

namespace {

// The exact text the picker shows through the prompter after an incomplete send; compared
// character for character.
const QString WrongDate = QStringLiteral("Rong daye Format it must be like this 20140106");

// Finds a child by object name and aborts the whole run with qFatal if it is missing, so callers
// use the pointer without a null check.
template <typename T> T* child(QWidget* window, const char* name)
{
    auto* widget = window->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

// Chooses an entry by its text; "" leaves the list unchosen.
void choose(QWidget* window, const char* list, const QString& text)
{
    if (text.isEmpty())
        return;
    auto* combo = child<QComboBox>(window, list);
    const int index = combo->findText(text);
    // The entry must exist; the missing text is printed if it does not.
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

} // namespace

class TestFFFDay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsEmpty();
    void titleBarShowsNothing();
    void send_data();
    void send();
    void cancelAfterFailedSend();
    void cancelAfterCompletedPick_data();
    void cancelAfterCompletedPick();
    void openerReadsPickedDateAfterClose();

private:
    // Shared by every test, so tests that check messages clear it first.
    ScriptedPrompter m_prompter;
};

void TestFFFDay::initTestCase()
{
    // Installed before any picker is built, since startsEmpty compares the fonts of the lists and
    // buttons with the families from Fonts.h.
    rovanta::InstallFontSubstitutes();
}

void TestFFFDay::startsEmpty()
{
    double picked = 5;
    FFFDay window(m_prompter, picked);
    QCOMPARE(window.objectName(), QStringLiteral("FFFDay"));
    QVERIFY(window.windowTitle().trimmed().isEmpty());

    struct Expected
    {
        const char* list;
        const char* label;
        QString caption;
        QStringList items;
    };
    // Expected contents: years 2013 to 2040, then months 1 to 12 and days 1 to 31 padded to two
    // digits, so 1 becomes "01".
    QStringList years, months, days;
    for (int y = 2013; y <= 2040; ++y)
        years << QString::number(y);
    for (int m = 1; m <= 12; ++m)
        months << QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    for (int d = 1; d <= 31; ++d)
        days << QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
    const Expected expected[] = { { "cccYear", "Label1", QStringLiteral("سنة"), years },
                                  { "cccMonth", "Label2", QStringLiteral("شهر"), months },
                                  { "CCCDay", "Label3", QStringLiteral("يوم"), days } };

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int previousX = -1;
    for (const Expected& e : expected) {
        auto* list = child<QComboBox>(&window, e.list);
        auto* label = child<QLabel>(&window, e.label);
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items, e.items);
        // Nothing is chosen at first: index -1 and empty text.
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QString());
        QVERIFY(!list->isEditable());
        QCOMPARE(list->font().family(), rovanta::SansSerifFont);
        QCOMPARE(label->text(), e.caption);
        // Lists in stamp order from left to right, each under its label.
        QVERIFY(list->x() > previousX);
        QVERIFY(label->y() < list->y());
        previousX = list->x();
    }
    QVERIFY(child<QComboBox>(&window, "cccYear")->width() > child<QComboBox>(&window, "cccMonth")->width());

    auto* send = child<QPushButton>(&window, "Command1");
    auto* cancel = child<QPushButton>(&window, "Command2");
    QCOMPARE(send->text(), QStringLiteral("ارسل"));
    QCOMPARE(cancel->text(), QStringLiteral("الغاء"));
    QCOMPARE(send->font().family(), rovanta::ArabicFont);
    QVERIFY(send->x() < cancel->x());
    QVERIFY(send->width() > cancel->width());
}

void TestFFFDay::titleBarShowsNothing()
{
    // Read as a window manager reads it, under a real X server: Qt names a window with an empty title
    // after the application there.
    const rovanta::test::X11Titles titles
        = rovanta::test::readX11Titles(QStringLiteral(ROVANTA_WINDOW_PROBE), QStringLiteral("FFFDay"));
    // An error from the probe run is reported on its own. Otherwise the raw xprop output is
    // printed if the titles are not blank.
    QVERIFY2(titles.error.isEmpty(), qPrintable(titles.error));
    QVERIFY2(titles.blank(), qPrintable(titles.xprop));
}

void TestFFFDay::send_data()
{
    // Year, month and day as chosen; "" leaves a list unchosen.
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<double>("picked");

    // The date is year × 10000 + month × 100 + day, e.g. 2014, 01, 06 gives 20140106. There is no
    // calendar check, so 31 February passes. Any unchosen list gives 0 and a message.
    QTest::newRow("full date") << QStringList { "2014", "01", "06" } << 20140106.0;
    QTest::newRow("last date") << QStringList { "2040", "12", "31" } << 20401231.0;
    QTest::newRow("no calendar check") << QStringList { "2013", "02", "31" } << 20130231.0;
    QTest::newRow("day not chosen") << QStringList { "2014", "01", "" } << 0.0;
    QTest::newRow("year not chosen") << QStringList { "", "01", "06" } << 0.0;
    QTest::newRow("nothing chosen") << QStringList { "", "", "" } << 0.0;
}

void TestFFFDay::send()
{
    QFETCH(QStringList, choice);
    QFETCH(double, picked);
    const QString year = choice.at(0);
    const QString month = choice.at(1);
    const QString day = choice.at(2);

    m_prompter.clear();
    // Starts at 7 to show that the window's activation, not the send, puts it to 0.
    double pickedDate = 7;
    FFFDay window(m_prompter, pickedDate);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(pickedDate, 0.0); // every activation starts afresh

    choose(&window, "cccYear", year);
    choose(&window, "cccMonth", month);
    choose(&window, "CCCDay", day);
    QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);

    QCOMPARE(pickedDate, picked);
    // A good send closes the dialog as accepted with no message. A failed one shows WrongDate once
    // and keeps the window with its choices.
    if (picked != 0) {
        QVERIFY(m_prompter.messages().isEmpty());
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Accepted));
    } else {
        QCOMPARE(m_prompter.messages(), QStringList { WrongDate });
        // Still open with what was chosen.
        QVERIFY(window.isVisible());
        QCOMPARE(child<QComboBox>(&window, "cccYear")->currentText(), year);
        QCOMPARE(child<QComboBox>(&window, "cccMonth")->currentText(), month);
    }
}

void TestFFFDay::cancelAfterFailedSend()
{
    m_prompter.clear();
    double pickedDate = 0;
    FFFDay window(m_prompter, pickedDate);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    choose(&window, "cccYear", QStringLiteral("2014"));
    QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
    QCOMPARE(m_prompter.messages(), QStringList { WrongDate });

    // Set nonzero after the failed send, so the check below proves Cancel writes 0 itself.
    pickedDate = 123;
    QTest::mouseClick(child<QPushButton>(&window, "Command2"), Qt::LeftButton);
    QCOMPARE(pickedDate, 0.0);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

void TestFFFDay::cancelAfterCompletedPick_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
    QTest::newRow("Cancel") << "cancel";
}

void TestFFFDay::cancelAfterCompletedPick()
{
    QFETCH(QString, how);
    m_prompter.clear();
    double pickedDate = 0;
    FFFDay window(m_prompter, pickedDate);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    choose(&window, "cccYear", QStringLiteral("2014"));
    choose(&window, "cccMonth", QStringLiteral("01"));
    choose(&window, "CCCDay", QStringLiteral("06"));
    QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
    QCOMPARE(pickedDate, 20140106.0);
    QVERIFY(!window.isVisible());

    // Opened again, its activation clears the date. The date is put back, so that the cancel below has
    // to clear it by itself, as it must on any path that leaves without a pick.
    window.show();
    // Polled, because the reset happens on activation, which comes after show returns.
    QTRY_COMPARE(pickedDate, 0.0);
    pickedDate = 20140106;

    // The three ways out must each reject and clear the date: the Esc key, close() as the close
    // box, and a click on Command2.
    if (how == QLatin1String("esc"))
        QTest::keyClick(&window, Qt::Key_Escape);
    else if (how == QLatin1String("close"))
        QVERIFY(window.close());
    else
        QTest::mouseClick(child<QPushButton>(&window, "Command2"), Qt::LeftButton);
    QCOMPARE(pickedDate, 0.0);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QVERIFY(m_prompter.messages().isEmpty());
}

void TestFFFDay::openerReadsPickedDateAfterClose()
{
    // As the search and administration windows ask for a range: two fresh pickers in a row, each result
    // read as soon as its picker has closed.
    m_prompter.clear();
    // 99 so that each picker's reset on activation shows in seenOnOpen.
    double pickedDate = 99;
    QList<double> seenOnOpen;
    const auto pick = [&](const QString& y, const QString& m, const QString& d) {
        // The callback copies y, m and d because the outer call returns before the prompter runs
        // it. pickedDate and seenOnOpen are taken by reference and outlive both pickers.
        return [&, y, m, d](QDialog* window) {
            // Waits for activation, when the picker resets pickedDate; recording it then gives 0
            // both times, even after the first pick.
            QTRY_VERIFY(window->isActiveWindow());
            seenOnOpen << pickedDate;
            choose(window, "cccYear", y);
            choose(window, "cccMonth", m);
            choose(window, "CCCDay", d);
            // Sends with all three chosen, which closes the picker as accepted.
            child<QPushButton>(window, "Command1")->click();
        };
    };
    // The first picker opened gets the first callback, as start and end below show.
    m_prompter.queueModal(pick(QStringLiteral("2014"), QStringLiteral("01"), QStringLiteral("06")));
    m_prompter.queueModal(pick(QStringLiteral("2015"), QStringLiteral("03"), QStringLiteral("09")));

    FFFDay first(m_prompter, pickedDate);
    QCOMPARE(m_prompter.openModal(&first), int(QDialog::Accepted));
    // Read right after the first picker closes, before the second exists and resets the same
    // double on activation.
    const double start = pickedDate;
    FFFDay second(m_prompter, pickedDate);
    QCOMPARE(m_prompter.openModal(&second), int(QDialog::Accepted));
    const double end = pickedDate;

    QCOMPARE(start, 20140106.0);
    QCOMPARE(end, 20150309.0);
    QCOMPARE(seenOnOpen, (QList<double> { 0.0, 0.0 }));
    // Both modal openings are recorded under the picker's name, and no unscripted prompt or
    // message appeared.
    QCOMPARE(m_prompter.modalWindows(), (QStringList { QStringLiteral("FFFDay"), QStringLiteral("FFFDay") }));
    QVERIFY(m_prompter.unexpected().isEmpty());
    QVERIFY(m_prompter.messages().isEmpty());
}

QTEST_MAIN(TestFFFDay)
#include "TestFFFDay.moc"
