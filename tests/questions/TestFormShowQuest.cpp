/*
 * Drives the question viewer window through Qt Test against a freshly reset sample database. It
 * checks what the viewer shows, what its menu actions put on the clipboard or write to the
 * database, and how its answer editor saves. Every test starts from init's sample rows and an
 * emptied scripted prompter. openViewer signs in with a name and level, loads the chosen question
 * into the shared context's selection through LoadQuestion, and only then builds and shows the
 * viewer, which reads that selection. Message boxes, input prompts and modal dialogs all pass
 * through the prompter, whose queued answers and callbacks answer for the user; editor tests run
 * their checks inside such a callback.
 */
#include "questions/FormAdd.h"
#include "questions/FormShowQuest.h"
#include "questions/QuestionStore.h"
#include "server/QueryHelpers.h"

#include "QuestionFixture.h"
#include "support/GuiHelpers.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// The viewer must ask exactly this before deleting; the deleteQuestion_data rows show that only
// the exact code it names, with no blanks and in Western digits, goes through.
const QString DeletePrompt = QStringLiteral("Write '7263' to delete this question and its answer");
// Shown instead of the prompt when a signed-in user below the team's level tries to delete a
// question sent under another name.
const QString NotYourQuestion = QStringLiteral("You are not allowed to edit any question comes from another sender");

} // namespace

// Each private slot is one Qt Test case, run in declaration order, with init before it and cleanup
// after it; the _data slots feed rows to the slot of the same name.
class TestFormShowQuest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheSelectedQuestion();
    void copyText_data();
    void copyText();
    void deleteQuestion_data();
    void deleteQuestion();
    void deleteRowAlreadyGone();
    void deleteWithTheServerUnreachable();
    void answerEditorIsForTheTeam();
    void senderInformation();
    void editorSaves();
    void editorRefusals_data();
    void editorRefusals();
    void editorSaveOfADeletedQuestion();
    void editorKeepsTheAnswerWhenTheSaveFails();
    void editorSavesAfterTheServerDroppedTheLink();

    void controlsWaitForTheRunningCommand();
private:
    // Opens question `id` as the search window would, as `name` with `auth`.
    void openViewer(qint64 id, const QString& name, qint16 auth);
    // Opens the editor from the viewer and runs `inEditor` inside it.
    void inEditor(const std::function<void(FormAdd*)>& inEditor);
    // Reads the listed columns of question `id` straight from the fixture database, bypassing the
    // program's own connection, and returns an empty list when the query fails or the row is gone,
    // so value(0) then gives an invalid QVariant.
    QVariantList row(qint64 id, const QString& columns);

    // Built once in initTestCase and shared by all tests: database, signed-in context, prompter,
    // clock and desktop.
    std::unique_ptr<WindowFixture> m_fixture;
    // Recreated per test and destroyed both in cleanup and at the start of each openViewer, so an
    // old window never outlives a change of user or selection.
    std::unique_ptr<FormShowQuest> m_viewer;
};

void TestFormShowQuest::initTestCase()
{
    m_fixture = std::make_unique<WindowFixture>(QStringLiteral("FormShowQuest"));
    // Without a reachable test database every later test would fail confusingly, so the whole run
    // stops here.
    QVERIFY2(m_fixture->db.ok(), qPrintable(m_fixture->db.error()));
}

void TestFormShowQuest::init()
{
    // Reset then refill, so each test sees the same five sample questions whatever the previous
    // one deleted or changed.
    QVERIFY2(m_fixture->db.reset(), qPrintable(m_fixture->db.error()));
    QVERIFY(insertSampleQuestions(m_fixture->db));
    m_fixture->prompter.clear();
}

void TestFormShowQuest::cleanup()
{
    // The window is destroyed before the prompter is checked, so anything it does while closing is
    // also covered by the check below.
    m_viewer.reset();
    const ScriptedPrompter& prompter = m_fixture->prompter;
    // A non-empty problems() string means the scripted prompter saw something it was not set up
    // for; it becomes the failure text.
    QVERIFY2(prompter.problems().isEmpty(), qPrintable(prompter.problems()));
}

void TestFormShowQuest::openViewer(qint64 id, const QString& name, qint16 auth)
{
    m_viewer.reset();
    m_fixture->signIn(name, auth);
    // LoadQuestion takes the list's shown text as the question's text, so the sample text for `id`
    // is looked up to match what a search list would pass; an unknown id leaves it empty.
    QString shown;
    for (const QuestionRow& sample : sampleQuestions()) {
        if (sample.questid == id)
            shown = sample.quest;
    }
    const auto loaded = LoadQuestion(m_fixture->context->server, id, shown, m_fixture->context->selected);
    // loaded.value() is false when no row has that id, so this also guards against a wrong id in a
    // test.
    QVERIFY(loaded.ok() && loaded.value());
    m_viewer = std::make_unique<FormShowQuest>(*m_fixture->context);
    m_viewer->show();
    // Waiting for exposure makes later isVisible() checks meaningful after a delete closes the
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(m_viewer.get()));
}

QVariantList TestFormShowQuest::row(qint64 id, const QString& columns)
{
    // Only fixed column lists written in these tests are spliced in with arg; the id is bound as a
    // parameter.
    auto query = m_fixture->db.query(QStringLiteral("SELECT %1 FROM DIC WHERE questid = ?").arg(columns), { id });
    QVariantList values;
    if (query.ok() && query.value().next()) {
        for (int i = 0; i < query.value().columnCount(); ++i)
            values << query.value().value(i);
    }
    return values;
}

void TestFormShowQuest::showsTheSelectedQuestion()
{
    // Level 1 is an ordinary member, who is not given the sender's address.
    openViewer(3, QStringLiteral("Someone"), 1);
    QCOMPARE(m_viewer->windowTitle(), QStringLiteral("Show Answer"));
    const QList<QPair<const char*, QString>> labels = {
        { "LLLAnswerGiver", QStringLiteral("0") },        { "LLLDate", QStringLiteral("2014-11-01") },
        { "LLLClassQuest", QStringLiteral("Analgesics") }, { "LLLClassQuester", QStringLiteral("Pediatrics") },
        // The sender's address is the team's to read: the server gives a member none.
        { "LLLQuester", QStringLiteral("Ahmed Ali") },     { "LLLAdress", QString() },
        { "Label1", QStringLiteral("Question") },          { "Label4", QStringLiteral("Answers") },
        { "Label5", QStringLiteral("References") },
    };
    for (const auto& [name, text] : labels) {
        auto* label = m_viewer->findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label, name);
        QCOMPARE(label->text(), text);
    }
    QCOMPARE(m_viewer->findChild<QPlainTextEdit*>(QStringLiteral("TtQuest"))->toPlainText(),
             QStringLiteral("ما هي جرعة الباراسيتامول للرضع؟"));
    QCOMPARE(m_viewer->findChild<QPlainTextEdit*>(QStringLiteral("TtAnswer"))->toPlainText(),
             QStringLiteral("10-15 mg/kg كل 6 ساعات"));
    QCOMPARE(m_viewer->findChild<QPlainTextEdit*>(QStringLiteral("TtRef"))->toPlainText(), QStringLiteral("Martindale"));
    // Reopened at level 5, the same question now shows the sender's address.
    openViewer(3, QStringLiteral("Someone"), 5);
    QCOMPARE(m_viewer->findChild<QLabel*>(QStringLiteral("LLLAdress"))->text(), QStringLiteral("القاهرة.مدينة نصر"));
    // Server text is never read as markup.
    QCOMPARE(m_viewer->findChild<QLabel*>(QStringLiteral("LLLQuester"))->textFormat(), Qt::PlainText);
    // Menu actions are found by object name and checked against their captions exactly as they
    // read.
    const QList<QPair<const char*, const char*>> items = {
        { "mnu_C_C", "Copy all data to Clipboard" },
        { "Mnu_erterter", "Delete this question" },
        { "Mnu_rtret", "Add Answer(Admin Olnly)" },
        { "mnu_yeterte", "Sender Informayion(Admin Olnly)" },
    };
    for (const auto& [name, caption] : items)
        QCOMPARE(m_viewer->findChild<QAction*>(QLatin1String(name))->text(), QLatin1String(caption));
}

void TestFormShowQuest::copyText_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("expected");
    // The copied text uses CR LF line ends: a header line, a blank line, the question, a blank
    // line, "Answer:", the answer, a blank line, "References:", the references and a final line
    // end.
    QTest::newRow("answered") << qint64(1)
                              << "Rovanta system\r\n\r\nDose of amoxicillin in children\r\n\r\nAnswer:\r\n"
                                 "250 mg every 8 hours\r\n\r\nReferences:\r\nBNF for children\r\n";
    // Question 7 has a null answer and empty references, yet each still takes an empty line, so
    // the layout stays the same as in the answered row.
    QTest::newRow("empty answer and references keep their lines")
        << qint64(7) << "Rovanta system\r\n\r\nEmpty one\r\n\r\nAnswer:\r\n\r\n\r\nReferences:\r\n\r\n";
}

void TestFormShowQuest::copyText()
{
    QFETCH(qint64, id);
    QFETCH(QString, expected);
    // Question 7 is added for the second data row; it is inserted in every row, which is harmless
    // because init resets the table.
    QVERIFY(insertQuestion(m_fixture->db, { 7, QStringLiteral("Empty one"), QVariant(), QStringLiteral(""), 20141128,
                                            QStringLiteral("x"), QString(), QString(), 0 }));
    QVERIFY_SQL(m_fixture->db, QStringLiteral("UPDATE DIC SET quest = 'Empty one' WHERE questid = 7"));
    m_fixture->signIn(QStringLiteral("Anyone"), 1);
    // The shown text is passed as a search list would pass it, since the copied question text
    // comes from the selection.
    const auto loaded = LoadQuestion(m_fixture->context->server, id,
                                     id == 7 ? QStringLiteral("Empty one") : QStringLiteral("Dose of amoxicillin in children"),
                                     m_fixture->context->selected);
    QVERIFY(loaded.ok() && loaded.value());
    // The viewer is never shown here: the copy action works on the hidden window.
    m_viewer = std::make_unique<FormShowQuest>(*m_fixture->context);
    // Built from the selected question, not from the boxes.
    m_viewer->findChild<QPlainTextEdit*>(QStringLiteral("TtAnswer"))->setPlainText(QStringLiteral("edited"));

    // Seeding the clipboard proves the action overwrote it rather than leaving old text behind.
    QGuiApplication::clipboard()->setText(QStringLiteral("left over"));
    m_viewer->findChild<QAction*>(QStringLiteral("mnu_C_C"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    // The copy also switches the desktop's keyboard layout to the one named here.
    QCOMPARE(m_fixture->desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
    QCOMPARE(m_fixture->prompter.messages(),
             QStringList { QStringLiteral("Done!,Copying all question data to clipboard,Paste it anywhrer") });
}

void TestFormShowQuest::deleteQuestion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("answer"); // "-" when no confirmation is asked
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("messages");

    // The confirmation quotes question 1's text with two blanks on each side.
    const QStringList done { QStringLiteral("We Deleted (  Dose of amoxicillin in children  )") };
    // The sender matches by exact, case-sensitive name; level 5 deletes anyone's question; any
    // change to the code, including blanks or other digits, or an empty answer, deletes nothing
    // and shows no message.
    QTest::newRow("the sender, ghost level") << "Ahmed Ali" << 1 << "7263" << true << done;
    QTest::newRow("a name differing in case") << "ahmed ali" << 1 << "-" << false << QStringList { NotYourQuestion };
    QTest::newRow("another member") << "Mona Samir" << 4 << "-" << false << QStringList { NotYourQuestion };
    QTest::newRow("team deletes any question") << "Mona Samir" << 5 << "7263" << true << done;
    QTest::newRow("leading blank") << "Ahmed Ali" << 1 << " 7263" << false << QStringList();
    QTest::newRow("trailing blank") << "Ahmed Ali" << 1 << "7263 " << false << QStringList();
    QTest::newRow("Eastern Arabic digits") << "Ahmed Ali" << 1 << "٧٢٦٣" << false << QStringList();
    QTest::newRow("cancelled") << "Ahmed Ali" << 5 << "" << false << QStringList();
}

void TestFormShowQuest::deleteQuestion()
{
    QFETCH(QString, name);
    QFETCH(int, auth);
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    QFETCH(QStringList, messages);
    openViewer(1, name, static_cast<qint16>(auth));
    ScriptedPrompter& prompter = m_fixture->prompter;
    // "-" marks the rows where the viewer refuses before asking, so nothing is queued; a queued
    // answer left over would show up in cleanup.
    if (answer != QLatin1String("-"))
        prompter.queueAnswer(answer);
    m_viewer->findChild<QAction*>(QStringLiteral("Mnu_erterter"))->trigger();
    // Compared exactly, so a refused delete must not prompt at all and an allowed one prompts
    // once.
    QCOMPARE(prompter.prompts(), answer == QLatin1String("-") ? QStringList() : QStringList { DeletePrompt });
    QCOMPARE(prompter.messages(), messages);
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid = 1")).toInt(), deleted ? 0 : 1);
    // Question 4, whose text is contained in question 1's, is never touched.
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), deleted ? 4 : 5);
    // A successful delete closes the viewer; every other outcome leaves it open.
    QCOMPARE(m_viewer->isVisible(), !deleted);
}

void TestFormShowQuest::deleteRowAlreadyGone()
{
    openViewer(1, QStringLiteral("Team"), 5);
    // The row disappears behind the open viewer, so the delete statement affects zero rows.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("DELETE FROM DIC WHERE questid = 1"));
    m_fixture->prompter.queueAnswer(QStringLiteral("7263"));
    // Called directly rather than through the menu, to reach the zero-row case with a confirmed
    // code.
    m_viewer->deleteQuestion();
    // Zero affected rows give no confirmation and no error, and the window stays open.
    QCOMPARE(m_fixture->prompter.messages(), QStringList());
    QVERIFY(m_viewer->isVisible());
}

void TestFormShowQuest::deleteWithTheServerUnreachable()
{
    openViewer(1, QStringLiteral("Team"), 5);
    // Signed out underneath: the statement cannot run.
    m_fixture->context->server.close();
    // selected.questid is a double, as LoadQuestion fills it.
    const double before = m_fixture->context->selected.questid;
    m_fixture->prompter.queueAnswer(QStringLiteral("7263"));
    m_viewer->deleteQuestion();
    // A failed statement gives the connection message, keeps the window open and leaves the
    // selection as it was.
    QCOMPARE(m_fixture->prompter.messages(), QStringList { QStringLiteral("Bad Internet Connection Reconnect  now") });
    QVERIFY(m_viewer->isVisible());
    QCOMPARE(m_fixture->context->selected.questid, before);
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT COUNT(*) FROM DIC WHERE questid = 1")).toInt(), 1);
}

void TestFormShowQuest::answerEditorIsForTheTeam()
{
    // Level 4 is below the team: the editor is refused with a message and no modal window opens.
    openViewer(2, QStringLiteral("Mona Samir"), 4);
    m_viewer->findChild<QAction*>(QStringLiteral("Mnu_rtret"))->trigger();
    QCOMPARE(m_fixture->prompter.messages(),
             QStringList { QStringLiteral("You are not allowed to edit any question comes from another centers") });
    QCOMPARE(m_fixture->prompter.modalWindows(), QStringList());

    // A question with id 0 opens nothing, silently.
    m_fixture->prompter.clear();
    openViewer(2, QStringLiteral("Team"), 5);
    // An id of 0 is treated as no question selected.
    m_fixture->context->selected.questid = 0;
    m_viewer->openAnswerEditor();
    QCOMPARE(m_fixture->prompter.modalWindows(), QStringList());
    QCOMPARE(m_fixture->prompter.messages(), QStringList());

    // The team's editor opens filled from the selected question.
    m_fixture->context->selected.questid = 2;
    QStringList fields;
    // The queued callback runs when the editor is shown modally; it reads the filled fields and
    // then presses Command2, which closes without saving.
    m_fixture->prompter.queueModal([&fields](QDialog* editor) {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Update the Question"));
        fields << editor->findChild<QPlainTextEdit*>(QStringLiteral("tttQuest"))->toPlainText()
               << editor->findChild<QPlainTextEdit*>(QStringLiteral("tttAnsower"))->toPlainText()
               << editor->findChild<QPlainTextEdit*>(QStringLiteral("tttRef"))->toPlainText()
               << editor->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->currentText()
               << QString::number(editor->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->count());
        editor->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
    });
    m_viewer->openAnswerEditor();
    // The question text comes with its stored blanks, and the class box holds 8 entries with the
    // question's class current.
    QCOMPARE(fields, (QStringList { QStringLiteral("  Warfarin and aspirin together  "),
                                    QStringLiteral("Avoid the combination"), QStringLiteral("Stockley"),
                                    QStringLiteral("Interactions"), QStringLiteral("8") }));
    // Cancel writes nothing.
    QCOMPARE(row(2, QStringLiteral("answergiver")).value(0).toInt(), 0);
}

void TestFormShowQuest::senderInformation()
{
    openViewer(1, QStringLiteral("Member"), 4);
    m_viewer->showSenderInformation();
    QCOMPARE(m_fixture->prompter.messages(), QStringList());

    openViewer(1, QStringLiteral("Team"), 5);
    m_viewer->findChild<QAction*>(QStringLiteral("mnu_yeterte"))->trigger();
    QCOMPARE(m_fixture->prompter.messages(),
             QStringList { QStringLiteral("Telephone  = 0100000000\r\nEmail  = member@example.org\r\n") });
}

// Queues a modal callback that runs `inEditor` on the editor and rejects it if it is still open,
// so openAnswerEditor always returns; a failed QVERIFY inside the lambda only leaves the lambda,
// and the test fails anyway.
void TestFormShowQuest::inEditor(const std::function<void(FormAdd*)>& inEditor)
{
    m_fixture->prompter.queueModal([inEditor](QDialog* window) {
        auto* editor = qobject_cast<FormAdd*>(window);
        QVERIFY(editor);
        inEditor(editor);
        if (editor->isVisible())
            editor->reject();
    });
    m_viewer->openAnswerEditor();
}

void TestFormShowQuest::editorSaves()
{
    // The fixed day becomes the saved date, 20141202.
    m_fixture->clock.setToday(QDate(2014, 12, 2));
    openViewer(2, QStringLiteral("Team"), 5);
    // The signed-in user's syid is stored as the answer giver, here 1005.
    m_fixture->context->user.syid = 1005;
    bool closed = false;
    inEditor([&closed](FormAdd* editor) {
        editor->findChild<QPlainTextEdit*>(QStringLiteral("tttAnsower"))
            ->setPlainText(QStringLiteral("Don't combine them\nwithout monitoring"));
        editor->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(QStringLiteral("Drug's interactions"));
        // Command1 saves; on success the editor closes itself.
        editor->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        closed = !editor->isVisible();
    });
    QVERIFY(closed);
    QCOMPARE(m_fixture->prompter.messages(), QStringList { QStringLiteral("Updated sucessfully") });
    // Apostrophes are stored as blanks, the question text trimmed, the line break kept as CR LF.
    QCOMPARE(row(2, QStringLiteral("quest, respond, date, classquest, answergiver, ref")),
             (QVariantList { QStringLiteral("Warfarin and aspirin together"),
                             QStringLiteral("Don t combine them\r\nwithout monitoring"), 20141202LL,
                             QStringLiteral("Drug s interactions"), 1005LL, QStringLiteral("Stockley") }));

    // "Recent" lists it now, "Unanswered" no longer does.
    const auto recent = SearchSince(m_fixture->context->server, 20141126);
    QVERIFY(std::any_of(recent.value().begin(), recent.value().end(), [](qint64 q) { return q == 2; }));
    const auto unanswered = SearchByAnswerGiver(m_fixture->context->server, 0);
    QVERIFY(std::none_of(unanswered.value().begin(), unanswered.value().end(),
                         [](qint64 q) { return q == 2; }));
}

void TestFormShowQuest::editorRefusals_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("classText");
    QTest::addColumn<bool>("saved");
    // An answer of blanks, empty references and a class of blanks are each refused; the references
    // placeholder text counts as filled and saves.
    QTest::newRow("answer of blanks only") << "   " << "Stockley" << "Interactions" << false;
    QTest::newRow("references empty") << "An answer" << "" << "Interactions" << false;
    QTest::newRow("class of blanks") << "An answer" << "Stockley" << "  " << false;
    QTest::newRow("the placeholder counts as filled")
        << "An answer" << "the references will be add when the answer added" << "Interactions" << true;
}

void TestFormShowQuest::editorRefusals()
{
    QFETCH(QString, answer);
    QFETCH(QString, ref);
    QFETCH(QString, classText);
    QFETCH(bool, saved);
    openViewer(2, QStringLiteral("Team"), 5);
    bool stillOpen = false;
    inEditor([&](FormAdd* editor) {
        editor->findChild<QPlainTextEdit*>(QStringLiteral("tttAnsower"))->setPlainText(answer);
        editor->findChild<QPlainTextEdit*>(QStringLiteral("tttRef"))->setPlainText(ref);
        editor->findChild<QComboBox*>(QStringLiteral("tttClassRequest"))->setEditText(classText);
        // The editor's own field check must agree with what save() then does.
        QCOMPARE(editor->All_Fellds_Is_OK(), saved);
        editor->save();
        stillOpen = editor->isVisible();
    });
    QCOMPARE(m_fixture->prompter.messages(),
             QStringList { saved ? QStringLiteral("Updated sucessfully") : QStringLiteral("All squares are required") });
    QCOMPARE(stillOpen, !saved);
    // A refused save leaves the stored references as they were, "Stockley".
    QCOMPARE(row(2, QStringLiteral("ref")).value(0).toString(), saved ? ref : QStringLiteral("Stockley"));
}

void TestFormShowQuest::editorSaveOfADeletedQuestion()
{
    openViewer(2, QStringLiteral("Team"), 5);
    // The row is deleted while the editor is about to open, so the update matches no row.
    QVERIFY_SQL(m_fixture->db, QStringLiteral("DELETE FROM DIC WHERE questid = 2"));
    bool stillOpen = true;
    inEditor([&stillOpen](FormAdd* editor) {
        editor->save();
        stillOpen = editor->isVisible();
    });
    // Zero matched rows give "Can not Update" and close the editor; the count below shows no row
    // was re-inserted.
    QCOMPARE(m_fixture->prompter.messages(), QStringList { QStringLiteral("Can not Update") });
    QVERIFY(!stillOpen);
    QCOMPARE(m_fixture->db.scalar(QStringLiteral("SELECT COUNT(*) FROM DIC")).toInt(), 4);
}

void TestFormShowQuest::editorKeepsTheAnswerWhenTheSaveFails()
{
    openViewer(2, QStringLiteral("Team"), 5);
    const QString typed = QStringLiteral("A long answer typed\nover several minutes");
    QString after;
    bool stillOpen = false;
    inEditor([&](FormAdd* editor) {
        auto* answer = editor->findChild<QPlainTextEdit*>(QStringLiteral("tttAnsower"));
        answer->setPlainText(typed);
        // Closing the connection mid-edit makes the save fail with "Failed!", leaving the editor
        // open with the typed answer intact.
        m_fixture->context->server.close();
        editor->save();
        stillOpen = editor->isVisible();
        after = answer->toPlainText();
        // Back on line, the same editor saves what was typed.
        QCOMPARE(m_fixture->context->server.OpenServerConnection(), QString());
        editor->save();
    });
    QVERIFY(stillOpen);
    QCOMPARE(after, typed);
    QCOMPARE(m_fixture->prompter.messages(),
             (QStringList { QStringLiteral("Failed!"), QStringLiteral("Updated sucessfully") }));
    // The stored answer has its line break as CR LF.
    QCOMPARE(row(2, QStringLiteral("respond")).value(0).toString(),
             QStringLiteral("A long answer typed\r\nover several minutes"));
}

void TestFormShowQuest::editorSavesAfterTheServerDroppedTheLink()
{
    openViewer(2, QStringLiteral("Team"), 5);
    // The program's own session id is read over its connection, then killed from the fixture's
    // separate connection, so the program's link is what drops.
    auto id = RunStatement(m_fixture->context->server, QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(id.ok());
    Rows idQuery = std::move(id.value());
    QVERIFY(idQuery.next());
    const qint64 connection = idQuery.value(0).toLongLong();
    inEditor([&](FormAdd* editor) {
        editor->findChild<QPlainTextEdit*>(QStringLiteral("tttAnsower"))->setPlainText(QStringLiteral("Kept"));
        // The server ends the link while the member is typing (an idle time-out, a restart, KILL).
        QVERIFY_SQL(m_fixture->db, QStringLiteral("KILL %1").arg(connection));
        // QTRY_VERIFY polls until the program's connection notices the drop before save() is
        // tried.
        QTRY_VERIFY(!m_fixture->context->server.IsConnected());
        editor->save();
    });
    // The save succeeds after the drop, so it reconnects rather than reporting a failure.
    QCOMPARE(m_fixture->prompter.messages(), QStringList { QStringLiteral("Updated sucessfully") });
    QCOMPARE(row(2, QStringLiteral("respond")).value(0).toString(), QStringLiteral("Kept"));
}

void TestFormShowQuest::controlsWaitForTheRunningCommand()
{
    // While one command runs (and lets events run), no control of the window starts another. A team
    // member's viewer: every entry would act.
    openViewer(1, QStringLiteral("Ahmed Ali"), 5);
    // Returns a description of anything a control started while another command ran; empty means
    // nothing did.
    const QString happened = controlsRunDuringACommand(m_viewer.get(), m_viewer->commands(), m_fixture->prompter);
    QVERIFY2(happened.isEmpty(), qPrintable(happened));
}

// QTEST_MAIN supplies main and the application object; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestFormShowQuest)
#include "TestFormShowQuest.moc"
