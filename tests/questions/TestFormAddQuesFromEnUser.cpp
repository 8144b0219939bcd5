/*
 * Checks the form that sends a question in English: its controls, the order of its input checks,
 * how it cleans the text, the row it stores, how it draws a new id, how it fails, and how its
 * commands wait for each other. One WindowFixture serves the whole suite with its database,
 * prompter, clock and context. init resets the database to the five sample questions, signs in and
 * builds a fresh form, so every test starts at 5 rows. makeForm takes an IdSource, so a test can
 * script the ids that the form draws for a new question.
 */
#include "questions/FormAddQuesFromEnUser.h"
#include "support/GuiHelpers.h"

#include "QuestionFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// The exact texts the form shows, spelling included, compared against the prompter's recorded
// messages.
const QString AllRequired = QStringLiteral("All Felds required!");
const QString Sent = QStringLiteral("This question has sent successfully");
const QString CannotAdd = QStringLiteral("Can not Add this quetion");

} // namespace

class TestFormAddQuesFromEnUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controls();
    void checksInOrder_data();
    void checksInOrder();
    void lineBreaksBecomeTwoBlanksEvenWhenRefused();
    void duplicateRefused();
    void duplicateWithAnApostropheRefused();
    void sendStoresOneRow();
    void takenIdIsDrawnAgain();
    void serverFailure();

    void controlsWaitForTheRunningCommand();
private:
    // Called with no argument, it uses a default IdSource.
    void makeForm(IdSource ids = {});
    void fill(const QString& question, const QString& classText);
    int rows();

    std::unique_ptr<WindowFixture> m_fixture;
    std::unique_ptr<FormAddQuesFromEnUser> m_form;
};

void TestFormAddQuesFromEnUser::initTestCase()
{
    m_fixture = std::make_unique<WindowFixture>(QStringLiteral("FormAddQuesFromEnUser"));
    QVERIFY2(m_fixture->db.ok(), qPrintable(m_fixture->db.error()));
}

void TestFormAddQuesFromEnUser::init()
{
    // Reset first, then the samples, so each test sees the same five rows whatever the previous
    // test stored.
    QVERIFY2(m_fixture->db.reset(), qPrintable(m_fixture->db.error()));
    QVERIFY(insertSampleQuestions(m_fixture->db));
    m_fixture->prompter.clear();
    // The asker's name holds an apostrophe, which sendStoresOneRow expects to be stored unchanged.
    m_fixture->signIn(QStringLiteral("Hoda O'Neil"), 2, 1002);
    makeForm();
}

void TestFormAddQuesFromEnUser::makeForm(IdSource ids)
{
    // The old form is destroyed before the new one is built, so only one form is live.
    m_form.reset();
    m_form = std::make_unique<FormAddQuesFromEnUser>(*m_fixture->context, nullptr, std::move(ids));
    m_form->show();
    // Waits until the window is shown on screen, so that the clicks reach it.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestFormAddQuesFromEnUser::cleanup()
{
    m_form.reset();
    const ScriptedPrompter& prompter = m_fixture->prompter;
    // Anything the prompter recorded as a problem fails the test that just ran.
    QVERIFY2(prompter.problems().isEmpty(), qPrintable(prompter.problems()));
}

void TestFormAddQuesFromEnUser::fill(const QString& question, const QString& classText)
{
    m_form->findChild<QPlainTextEdit*>(QStringLiteral("tttQuest"))->setPlainText(question);
    m_form->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(classText);
}

int TestFormAddQuesFromEnUser::rows()
{
    return m_fixture->db.scalar(QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt();
}

void TestFormAddQuesFromEnUser::controls()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Send Question To TARVEL"));
    QCOMPARE(m_form->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
             QStringLiteral("Add your questin in english language"));
    QCOMPARE(m_form->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("Question Class"));
    auto* classes = m_form->findChild<QComboBox*>(QStringLiteral("tttClassRequest"));
    QVERIFY(classes->isEditable());
    // Eight ready-made classes, none chosen; the box is editable, so any class may be typed.
    QCOMPARE(classes->count(), 8);
    QCOMPARE(classes->currentText(), QString());
    QCOMPARE(m_form->findChild<QuilButton*>(QStringLiteral("QuilButton1"))->caption(), QStringLiteral("Send To Rovanta"));
    QCOMPARE(m_form->findChild<QuilButton*>(QStringLiteral("QuilButton2"))->caption(), QStringLiteral("Cancel"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton2"));
    QVERIFY(!m_form->isVisible());
    // Cancel hides the form and stores nothing.
    QCOMPARE(rows(), 5);
}

void TestFormAddQuesFromEnUser::checksInOrder_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("classText");
    QTest::addColumn<QString>("message");
    QTest::newRow("no class") << "Is ibuprofen safe with asthma?" << "" << AllRequired;
    QTest::newRow("class of blanks") << "Is ibuprofen safe with asthma?" << "   " << AllRequired;
    QTest::newRow("five characters") << "abcde" << "Pharmacology" << AllRequired;
    QTest::newRow("five characters inside blanks") << "   abcde   " << "Pharmacology" << AllRequired;
    // The line break becomes two blanks, giving 6 characters, which passes; "abcde", with or
    // without blanks around it, has 5 after trimming and is refused.
    QTest::newRow("two lines of two make six") << "ab\ncd" << "Pharmacology" << Sent;
    QTest::newRow("six characters") << "abcdef" << "Pharmacology" << Sent;
    QTest::newRow("a class of one's own") << "Is ibuprofen safe with asthma?" << "Respiratory" << Sent;
    QTest::newRow("exact duplicate") << "Dose of amoxicillin" << "Pharmacology"
                                     << "this question  enterd previusly";
    QTest::newRow("duplicate in another letter case") << "DOSE OF AMOXICILLIN" << "Pharmacology"
                                                      << "this question  enterd previusly";
    // Short and a duplicate: the input check speaks first.
    QTest::newRow("no class and a duplicate") << "Dose of amoxicillin" << "" << AllRequired;
}

void TestFormAddQuesFromEnUser::checksInOrder()
{
    QFETCH(QString, question);
    QFETCH(QString, classText);
    QFETCH(QString, message);
    fill(question, classText);
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { message });
    // A send adds exactly one row and hides the form; a refusal keeps the form open and the typed
    // class.
    QCOMPARE(rows(), message == Sent ? 6 : 5);
    QCOMPARE(m_form->isVisible(), message != Sent);
    if (message != Sent)
        QCOMPARE(m_form->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->currentText(), classText);
}

// Line breaks are replaced in the box itself before any check, so even a refused question stays
// changed.
void TestFormAddQuesFromEnUser::lineBreaksBecomeTwoBlanksEvenWhenRefused()
{
    auto* box = m_form->findChild<QPlainTextEdit*>(QStringLiteral("tttQuest"));
    fill(QStringLiteral("First line\nsecond line"), QString());
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { AllRequired });
    QCOMPARE(box->toPlainText(), QStringLiteral("First line  second line"));

    m_fixture->prompter.clear();
    m_form->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(QStringLiteral("Pharmacology"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { Sent });
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE quest = 'First line  second line'"))
                 .toInt(),
             1);
}

void TestFormAddQuesFromEnUser::duplicateRefused()
{
    // The duplicate test runs on the text as it stands after the line breaks went, untrimmed.
    fill(QStringLiteral("Dose of\namoxicillin"), QStringLiteral("Pharmacology"));
    // The stored row is given the two-blank form, which the typed text takes after its line break
    // is replaced; without this update the duplicate would not match.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("UPDATE DIC SET quest = 'Dose of  amoxicillin' WHERE questid = 4"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { QStringLiteral("this question  enterd previusly") });
    QCOMPARE(rows(), 5);
    QVERIFY(m_form->isVisible());
}

void TestFormAddQuesFromEnUser::duplicateWithAnApostropheRefused()
{
    // Stored as "Is it s dose safe?": asked again as typed, it is the same question.
    fill(QStringLiteral("Is it's dose safe?"), QStringLiteral("Pharmacology"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.lastMessage(), Sent);
    // A new form is built, because the first one hid itself after sending.
    makeForm();
    fill(QStringLiteral("Is it's dose safe?"), QStringLiteral("Pharmacology"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.lastMessage(), QStringLiteral("this question  enterd previusly"));
    // The second send stored nothing.
    QCOMPARE(rows(), 6);
}

void TestFormAddQuesFromEnUser::sendStoresOneRow()
{
    m_fixture->clock.setToday(QDate(2014, 12, 6));
    m_fixture->context->user.speciality = QStringLiteral("Women's health");
    // Every draw gives this id, so the stored row can be looked up.
    makeForm([]() { return 123456789.0; });
    // Blanks at both ends and the apostrophes test the trimming and the cleaning of the question
    // and the class.
    fill(QStringLiteral("  Can I take ibuprofen? It's for my child  "), QStringLiteral("Children's drugs"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { Sent });
    QVERIFY(!m_form->isVisible());

    auto row = m_fixture->db.query(QStringLiteral("SELECT * FROM DIC WHERE questid = 123456789"));
    QVERIFY2(row.ok(), qPrintable(m_fixture->db.error()));
    QVERIFY(row.value().next());
    const auto value = [&](const char* name) {
        const int column = row.value().indexOf(QLatin1String(name));
        return column >= 0 ? row.value().value(column) : QVariant();
    };
    QCOMPARE(value("quest").toString(), QStringLiteral("Can I take ibuprofen? It s for my child"));
    QCOMPARE(value("respond").toString(), QStringLiteral("this question wait for answer"));
    QCOMPARE(value("ref").toString(), QStringLiteral("the references will be add when the answer added"));
    // The fixture clock's day, stored as year × 10000 + month × 100 + day.
    QCOMPARE(value("date").toLongLong(), 20141206LL);
    // The asker's own fields as held, apostrophe included; the two cleaned ones without it.
    QCOMPARE(value("quester").toString(), QStringLiteral("Hoda O'Neil"));
    QCOMPARE(value("classrequester").toString(), QStringLiteral("Women s health"));
    QCOMPARE(value("classquest").toString(), QStringLiteral("Children s drugs"));
    // The telephone, e-mail and address come from the signed-in context, not from the form.
    QCOMPARE(value("tel").toString(), QStringLiteral("01234567890"));
    QCOMPARE(value("email").toString(), QStringLiteral("asker@example.org"));
    QCOMPARE(value("adress").toString(), QStringLiteral("الجيزة.الدقي"));
    // 0 marks a question that no one has answered yet.
    QCOMPARE(value("answergiver").toLongLong(), 0LL);
    QCOMPARE(rows(), 6);
}

void TestFormAddQuesFromEnUser::takenIdIsDrawnAgain()
{
    // 4 and 2 are ids of sample rows, so the form must discard both and draw again; the third
    // draw, 98765, is free.
    QList<double> draws = { 4, 2, 98765 };
    makeForm([&draws]() { return draws.takeFirst(); });
    fill(QStringLiteral("A brand new question"), QStringLiteral("Oncology"));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { Sent });
    QCOMPARE(rows(), 6);
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT quest FROM DIC WHERE questid = 98765")).toString(),
             QStringLiteral("A brand new question"));
    // The sample row that held the first drawn id is left as it was.
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT quest FROM DIC WHERE questid = 4")).toString(),
             QStringLiteral("Dose of amoxicillin"));
}

void TestFormAddQuesFromEnUser::serverFailure()
{
    fill(QStringLiteral("Asked while signed out underneath"), QStringLiteral("Oncology"));
    // Closing the connection makes the insert fail; the form stays open with the text unchanged.
    m_fixture->context->server.close();
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { CannotAdd });
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->findChild<QPlainTextEdit*>(QStringLiteral("tttQuest"))->toPlainText(),
             QStringLiteral("Asked while signed out underneath"));

    // An over-long class fails on the server instead of being cut short.
    m_fixture->prompter.clear();
    // An empty string means the connection opened again.
    QCOMPARE(m_fixture->context->server.OpenServerConnection(), QString());
    // A 300-character class is sent whole, so the failure comes from the server.
    m_form->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(QString(300, QLatin1Char('x')));
    QVERIFY(clickQuilButton(m_form.get(), "QuilButton1"));
    QCOMPARE(m_fixture->prompter.messages(), QStringList { CannotAdd });
    QCOMPARE(rows(), 5);
}

void TestFormAddQuesFromEnUser::controlsWaitForTheRunningCommand()
{
    // While one command runs (and lets events run), no control of the window starts another.
    const QString happened = controlsRunDuringACommand(m_form.get(), m_form->commands(), m_fixture->prompter);
    QVERIFY2(happened.isEmpty(), qPrintable(happened));
}

QTEST_MAIN(TestFormAddQuesFromEnUser)
#include "TestFormAddQuesFromEnUser.moc"
