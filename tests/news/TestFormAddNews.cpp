/*
 * Drives the news editing window against a test database seeded with three livenews rows, two of
 * which share one Arabic title. init builds a fresh AppContext with a scripted prompter, a
 * recording desktop and a clock fixed on 2014-01-06. It then opens the link, loads the rows into
 * m_news and shows a new window. Tests act through the title combo box, the two edit boxes and the
 * save and delete buttons, found by object name. Each test then checks the prompter's messages,
 * the livenews rows and the combo's entries. cleanup destroys the window before asserting the
 * prompter saw nothing unexpected.
 */
#include "news/Form_Add_News.h"
#include "news/NewsList.h"
#include "session/AppContext.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

class TestFormAddNews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithTheLoadedTitles();
    void showsTheChosenItemFromTheServer();
    void chosenItemLookupFailureIsSilent();
    void save_data();
    void save();
    void saveWithTheLinkClosed();
    void deleteEveryRowWithTheTitle();
    void deleteByTheServersComparison();
    void deleteUnknownTitle();
    void deleteWithTheLinkClosed();

    void choiceDuringACommandIsTakenBack();
    void controlsWaitForTheRunningCommand();
private:
    void choose(int index);
    void setBoxes(const QString& title, const QString& detail);
    // Looks the combo box up on every call, so each call sees the current window's widget.
    QComboBox* titles() const { return m_window->findChild<QComboBox*>(QStringLiteral("CCCLastNews")); }
    QStringList items() const;

    std::unique_ptr<TestDatabase> m_db;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    // The fixed day makes every saved row carry date 20140106, which no seeded row has, so save()
    // can find the new row by date alone.
    FixedClock m_clock { QDate(2014, 1, 6) };
    std::unique_ptr<AppContext> m_context;
    NewsList m_news;
    std::unique_ptr<Form_Add_News> m_window;
};

void TestFormAddNews::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("FormAddNews"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestFormAddNews::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO livenews (date, title, detail) VALUES "
                                      "(20140101, 'ندوة', 'التفاصيل الأولى'), (20140102, 'Guideline', 'One'), "
                                      "(20140103, 'ندوة', 'التفاصيل الثانية')"));
    m_prompter.clear();
    // The previous test's window is destroyed before the context it was built from is replaced.
    m_window.reset();
    Settings settings;
    settings.server = m_db->settings();
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    m_context->user = { 1020, 20, QStringLiteral("Top"), {}, {}, {}, {}, {} };
    LoadLiveNews(m_context->server, m_news);
    // All three seeded rows must load before the window is built from the list.
    QCOMPARE(m_news.count, qint16(3));
    m_window = std::make_unique<Form_Add_News>(*m_context, m_news);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFormAddNews::cleanup()
{
    m_window.reset();
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

// setCurrentIndex alone does not emit activated, which Qt raises only for user picks, so the
// signal is emitted by hand to act like a user choosing an entry.
void TestFormAddNews::choose(int index)
{
    titles()->setCurrentIndex(index);
    emit titles()->activated(index);
}

void TestFormAddNews::setBoxes(const QString& title, const QString& detail)
{
    m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->setText(title);
    m_window->findChild<QPlainTextEdit*>(QStringLiteral("tttDetail"))->setPlainText(detail);
}

QStringList TestFormAddNews::items() const
{
    QStringList list;
    for (int i = 0; i < titles()->count(); ++i)
        list << titles()->itemText(i);
    return list;
}

void TestFormAddNews::opensWithTheLoadedTitles()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("اضافة وتعديل خبر"));
    QCOMPARE(items(), (QStringList { QStringLiteral("ندوة"), QStringLiteral("Guideline"), QStringLiteral("ندوة") }));
    // No entry is chosen when the window opens, so Delete has no title from the list until one is
    // picked.
    QCOMPARE(titles()->currentIndex(), -1);
    QCOMPARE(titles()->currentText(), QString());
    QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("CmdSave"))->text(), QStringLiteral("حفظ"));
    QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("Command1"))->text(), QStringLiteral("Delete"));
    QVERIFY(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->alignment() & Qt::AlignRight);
}

void TestFormAddNews::showsTheChosenItemFromTheServer()
{
    // The server's detail, not the list's: changed since the list was loaded.
    QVERIFY_SQL(*m_db, QStringLiteral("UPDATE livenews SET detail = 'Two' WHERE title = 'Guideline'"));
    choose(1);
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->text(), QStringLiteral("Guideline"));
    QCOMPARE(m_window->findChild<QPlainTextEdit*>(QStringLiteral("tttDetail"))->toPlainText(), QStringLiteral("Two"));
    // Two rows with one title: the first the server gives.
    choose(2);
    QCOMPARE(m_window->findChild<QPlainTextEdit*>(QStringLiteral("tttDetail"))->toPlainText(),
             QStringLiteral("التفاصيل الأولى"));
    QCOMPARE(m_prompter.messages(), QStringList());
}

void TestFormAddNews::chosenItemLookupFailureIsSilent()
{
    // Text typed into the detail box beforehand must survive a failed lookup untouched, while the
    // title box still takes the chosen entry's text.
    setBoxes(QString(), QStringLiteral("typed before"));
    m_context->server.close();
    choose(1);
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->text(), QStringLiteral("Guideline"));
    QCOMPARE(m_window->findChild<QPlainTextEdit*>(QStringLiteral("tttDetail"))->toPlainText(),
             QStringLiteral("typed before"));
    QCOMPARE(m_prompter.messages(), QStringList());
}

// Apostrophes are replaced by blanks and the title is trimmed, while the detail keeps its inner
// spaces. A lone newline is stored as CRLF. Empty boxes still insert a row, and a title already
// present adds a second row rather than updating the first.
void TestFormAddNews::save_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("storedTitle");
    QTest::addColumn<QString>("storedDetail");
    QTest::newRow("apostrophes become blanks") << "O'Neil's talk" << "Don't miss it" << "O Neil s talk"
                                               << "Don t miss it";
    QTest::newRow("empty boxes still add a row") << "" << "" << "" << "";
    QTest::newRow("trimmed, Arabic, two lines") << "  خبر جديد  "
                                                << "السطر الأول\nSecond line" << "خبر جديد"
                                                << "السطر الأول\r\nSecond line";
    QTest::newRow("an existing title adds another row") << "Guideline" << "Again" << "Guideline" << "Again";
}

void TestFormAddNews::save()
{
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, storedTitle);
    QFETCH(QString, storedDetail);
    setBoxes(title, detail);
    m_window->findChild<QPushButton*>(QStringLiteral("CmdSave"))->click();
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("This question is added successfully") });
    // Three seeded rows plus exactly one new row.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews")).toInt(), 4);
    auto found = m_db->query(QStringLiteral("SELECT date, title, detail FROM livenews WHERE date = 20140106"));
    QVERIFY2(found.ok(), qPrintable(m_db->error()));
    Rows& row = found.value();
    QVERIFY(row.next());
    QCOMPARE(row.value(1).toString(), storedTitle);
    QCOMPARE(row.value(2).toString(), storedDetail);
    // The window stays as it was: open, the boxes untouched, the list without the new title.
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->text(), title);
    QCOMPARE(titles()->count(), 3);
}

// Calls save() directly rather than clicking, so the failure path is reached with the link closed.
void TestFormAddNews::saveWithTheLinkClosed()
{
    setBoxes(QStringLiteral("Title"), QStringLiteral("Detail"));
    m_context->server.close();
    m_window->save();
    // Exactly one message, and it must not be the success text, so a closed link is reported as a
    // failure and nothing is inserted.
    QCOMPARE(m_prompter.messages().size(), 1);
    QVERIFY(!m_prompter.lastMessage().isEmpty());
    QVERIFY(m_prompter.lastMessage() != QStringLiteral("This question is added successfully"));
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews")).toInt(), 3);
}

// Deleting the chosen title removes both rows that carry it (3 down to 1), but only the chosen
// combo entry leaves the list, so the other entry with the same title remains.
void TestFormAddNews::deleteEveryRowWithTheTitle()
{
    choose(2);
    m_window->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QCOMPARE(m_prompter.messages(), QStringList());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews")).toInt(), 1);
    // Both rows went, and the one entry chosen.
    QCOMPARE(items(), (QStringList { QStringLiteral("ندوة"), QStringLiteral("Guideline") }));
    // The boxes keep what they showed.
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->text(), QStringLiteral("ندوة"));

    // A title typed rather than chosen deletes too, and its entry goes.
    titles()->setCurrentIndex(-1);
    titles()->setEditText(QStringLiteral("Guideline"));
    m_window->deleteTitle();
    QCOMPARE(m_prompter.messages(), QStringList());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews")).toInt(), 0);
    QCOMPARE(items(), QStringList { QStringLiteral("ندوة") });
}

// The row is matched by the server's own comparison, yet the list entry for Guideline is removed
// even though the typed text differs from it.
void TestFormAddNews::deleteByTheServersComparison()
{
    // The server finds "Guideline" for "guideline " (letter case and trailing blanks aside); its entry goes.
    titles()->setCurrentIndex(-1);
    titles()->setEditText(QStringLiteral("guideline "));
    m_window->deleteTitle();
    QCOMPARE(m_prompter.messages(), QStringList());
    QCOMPARE(items(), (QStringList { QStringLiteral("ندوة"), QStringLiteral("ندوة") }));
}

// A title with no matching row gives the "Faild to delete" message, spelled as the code has it,
// and leaves both the list and the table unchanged.
void TestFormAddNews::deleteUnknownTitle()
{
    titles()->setEditText(QStringLiteral("No such news"));
    m_window->deleteTitle();
    QCOMPARE(m_prompter.messages(), QStringList { QStringLiteral("Faild to delete") });
    QCOMPARE(titles()->count(), 3);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM livenews")).toInt(), 3);
}

// With the link closed, the single message must differ from the no-match message, and the list
// keeps all three entries.
void TestFormAddNews::deleteWithTheLinkClosed()
{
    choose(1);
    m_context->server.close();
    m_window->deleteTitle();
    QCOMPARE(m_prompter.messages().size(), 1);
    QVERIFY(m_prompter.lastMessage() != QStringLiteral("Faild to delete"));
    QCOMPARE(titles()->count(), 3);
    QVERIFY(m_window->isVisible());
}

// controlsRunDuringACommand returns a description of any control that acted while a command was
// running; an empty result means none did.
void TestFormAddNews::controlsWaitForTheRunningCommand()
{
    // While one command runs (and lets events run), no control of the window starts another.
    const QString happened = controlsRunDuringACommand(m_window.get(), m_window->commands(), m_prompter);
    QVERIFY2(happened.isEmpty(), qPrintable(happened));
}

// commands().run calls the lambda while a command is in progress, so choosing index 0 there must
// be undone and the combo box go back to index 1.
void TestFormAddNews::choiceDuringACommandIsTakenBack()
{
    choose(1);
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->text(), QStringLiteral("Guideline"));
    // Another title picked while a command runs is not shown, and the list goes back to the one that is,
    // so that Delete deletes what the window shows.
    m_window->commands().run([this]() { choose(0); });
    QCOMPARE(titles()->currentIndex(), 1);
    QCOMPARE(titles()->currentText(), QStringLiteral("Guideline"));
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttTitle"))->text(), QStringLiteral("Guideline"));
}

QTEST_MAIN(TestFormAddNews)
#include "TestFormAddNews.moc"
