/*
 * Drives the registration window and its address picker against a test database that init resets
 * before each test. Before the window is shown, init adds an existing member with identifier 555,
 * builds an AppContext on the guest account, loads the address table and opens the connection.
 * ScriptedPrompter answers messages and modal windows and records them. RecordingDesktop records
 * the selected keyboard layout, and FixedClock fixes the stored date. Each test fills fields
 * directly, clicks the OK button, then checks the messages shown and the rows or sign-ins that
 * follow. Cleanup fails a test when the prompter recorded a problem.
 */
#include "accounts/AddressList.h"
#include "accounts/FFFAdress.h"
#include "accounts/FormAddUser.h"
#include "session/AppContext.h"
#include "shell/FormSignin.h"
#include "session/SignIn.h"
#include "support/GuiHelpers.h"
#include "support/ScriptedPrompter.h"
#include "support/TestDatabase.h"
#include "support/X11Titles.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace rovanta;
using namespace rovanta::test;

namespace {

// These message texts are compared exactly with what the window shows, so they must match it
// character for character.
const QString WholeEntryNeeded = QStringLiteral("يجب ان يكون احنيارك هو المحافظة والمركز");
const QString AddressExample = QStringLiteral("حدد عنوانك كالاتي  الغربية.بسيون");
const QString NameTooShort = QStringLiteral("يجب ان لا يقل طول الاسم عن ستة عشر  حرفا");
const QString Created = QStringLiteral("Your Account has created.Welcome");
const QString Taken = QStringLiteral("this Syndicate id is presnt");

// Chooses `entry` in the picker's list and presses the button with `index`.
ScriptedPrompter::ModalHandler pick(const QString& filter, const QString& entry, int index)
{
    // The filter is set first, so the list holds the filtered entries before the entry is looked
    // for.
    return [filter, entry, index](QDialog* picker) {
        picker->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(filter);
        auto* list = picker->findChild<QListWidget*>(QStringLiteral("List1"));
        const auto found = list->findItems(entry, Qt::MatchExactly);
        if (!found.isEmpty())
            list->setCurrentItem(found.first());
        // The three buttons share one object name and differ only by their "index" property.
        for (auto* button : picker->findChildren<QPushButton*>(QStringLiteral("CmdAdress"))) {
            if (button->property("index").toInt() == index)
                button->click();
        }
        // If nothing closed the picker, because the entry was not listed or no button had the
        // index, it is rejected so the modal call returns.
        if (picker->isVisible())
            picker->reject();
    };
}

} // namespace

class TestFormAddUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void controls();
    void keyboardFollowsTheField();
    void picker();
    void pickerTitleBarShowsNothing();
    void pickerWithoutSelectionKeepsThePick();
    void pickAddressInto_data();
    void pickAddressInto();
    void checksInOrder_data();
    void checksInOrder();
    void registersAndSignsIn();
    void duplicateIdentifier();
    void identifierTakenMeanwhile();
    void apostrophesRegister();
    void fractionalIdentifierIsTheAccountStored_data();
    void fractionalIdentifierIsTheAccountStored();
    void noPasswordInTheRow();
    void openedFromTheSignInWindow();

    void controlsWaitForTheRunningCommand();

private:
    SignInOptions signInOptions() const;
    void fill(const QString& name, const QString& syid, const QString& password, const QString& tel,
              const QString& adress, int speciality, const QString& email);
    void setAddress(const QString& address);
    int accounts();

    // Created once in initTestCase and reset in init before each test.
    std::unique_ptr<TestDatabase> m_db;
    ScriptedPrompter m_prompter;
    RecordingDesktop m_desktop;
    // Fixes today's date, so a registration stores 20141128.
    FixedClock m_clock { QDate(2014, 11, 28) };
    std::unique_ptr<AppContext> m_context;
    // Members are destroyed in reverse order, so the window goes before the context, clock,
    // desktop and prompter it was built with.
    std::unique_ptr<FormAddUser> m_window;
};

void TestFormAddUser::initTestCase()
{
    m_db = std::make_unique<TestDatabase>(QStringLiteral("FormAddUser"));
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestFormAddUser::init()
{
    QVERIFY2(m_db->reset(), qPrintable(m_db->error()));
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES ('Existing Member Name', "
                                      "555, 'x', 2)"));
    m_prompter.clear();
    // The old window goes before the context it was built from is replaced.
    m_window.reset();
    // Registration runs before anyone signs in: on the public guest account.
    Settings settings;
    settings.server = m_db->guestSettings();
    settings.accountPrefix = m_db->accountPrefix();
    m_context = std::make_unique<AppContext>(settings, m_prompter, m_desktop, m_clock);
    // The picker and the address checks read the table from the context.
    LoadAddressList(m_context->addressList);
    // An empty string means the connection opened; comparing with QString() shows the error text
    // on failure.
    QCOMPARE(m_context->server.OpenServerConnection(), QString());
    m_window = std::make_unique<FormAddUser>(*m_context);
    m_window->show();
    // Waiting for exposure lets focus, activation and clicks reach the window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

SignInOptions TestFormAddUser::signInOptions() const
{
    SignInOptions options;
    // SignIn must use the account prefix of the test database, or it looks for other server
    // accounts.
    options.accountPrefix = m_db->accountPrefix();
    return options;
}

void TestFormAddUser::cleanup()
{
    m_window.reset();
    // Any message or modal window the test did not script shows up here as a problem.
    QVERIFY2(m_prompter.problems().isEmpty(), qPrintable(m_prompter.problems()));
}

void TestFormAddUser::setAddress(const QString& address)
{
    // The box takes only what the picker gives; a test may put anything there.
    m_window->findChild<QLineEdit*>(QStringLiteral("tttAdress"))->setText(address);
}

void TestFormAddUser::fill(const QString& name, const QString& syid, const QString& password, const QString& tel,
                           const QString& adress, int speciality, const QString& email)
{
    m_window->findChild<QLineEdit*>(QStringLiteral("tttName"))->setText(name);
    m_window->findChild<QLineEdit*>(QStringLiteral("tttSyId"))->setText(syid);
    m_window->findChild<QLineEdit*>(QStringLiteral("tttPassWord"))->setText(password);
    m_window->findChild<QLineEdit*>(QStringLiteral("tttTel"))->setText(tel);
    setAddress(adress);
    // Index -1 leaves no speciality chosen.
    m_window->findChild<QComboBox*>(QStringLiteral("ComboSpeciality"))->setCurrentIndex(speciality);
    m_window->findChild<QLineEdit*>(QStringLiteral("tttEmail"))->setText(email);
}

int TestFormAddUser::accounts()
{
    // Includes init's member, so 1 means no account was added and 2 means one was.
    return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt();
}

void TestFormAddUser::controls()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Creat New Account"));
    const QList<QPair<const char*, const char*>> labels
        = { { "Label1", "Arabic Name" }, { "Label2", "Syndicate ID" }, { "Label4", "PassWord" }, { "Label6", "Tel" },
            { "Label7", "Adress" },      { "Label8", "Speciality" },   { "Label3", "Email" } };
    for (const auto& [name, caption] : labels)
        QCOMPARE(m_window->findChild<QLabel*>(QLatin1String(name))->text(), QLatin1String(caption));
    auto* specialities = m_window->findChild<QComboBox*>(QStringLiteral("ComboSpeciality"));
    QCOMPARE(specialities->count(), 18);
    QCOMPARE(specialities->itemText(0), QStringLiteral("pharmacist.Clicnical"));
    QCOMPARE(specialities->itemText(3), QStringLiteral("pharmacist.Independent Prescribing"));
    QCOMPARE(specialities->itemText(15), QStringLiteral("phys.Others"));
    QCOMPARE(specialities->itemText(17), QStringLiteral("Patient"));
    // No speciality is chosen when the window opens.
    QCOMPARE(specialities->currentText(), QString());
    QVERIFY(!specialities->isEditable());
    auto* password = m_window->findChild<QLineEdit*>(QStringLiteral("tttPassWord"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->maxLength(), 20);
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttSyId"))->maxLength(), 8);
    QCOMPARE(m_window->findChild<QuilButton*>(QStringLiteral("QuilButton1"))->caption(), QStringLiteral("OK"));
    // The second button closes the window.
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton2"));
    QVERIFY(!m_window->isVisible());
}

void TestFormAddUser::keyboardFollowsTheField()
{
    auto* name = m_window->findChild<QLineEdit*>(QStringLiteral("tttName"));
    auto* email = m_window->findChild<QLineEdit*>(QStringLiteral("tttEmail"));
    auto* tel = m_window->findChild<QLineEdit*>(QStringLiteral("tttTel"));
    m_window->activateWindow();
    QTRY_VERIFY(m_window->isActiveWindow());
    email->setFocus();
    // Focus changes arrive through events, so QTRY waits. The e-mail field selects one layout and
    // the name field the other.
    QTRY_COMPARE(m_desktop.selectedKeyboardLayout(), QStringLiteral("00000409"));
    name->setFocus();
    QTRY_COMPARE(m_desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
    // Other fields leave the layout alone.
    tel->setFocus();
    QTest::keyClicks(tel, QStringLiteral("0100"));
    // Typing in the telephone field keeps the layout the name field chose.
    QCOMPARE(m_desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
    // A change of text switches too, even without a change of focus.
    email->setText(QStringLiteral("a@b.example"));
    // setText switches at once, so no waiting is needed.
    QCOMPARE(m_desktop.selectedKeyboardLayout(), QStringLiteral("00000409"));
    name->setText(QStringLiteral("اسم"));
    QCOMPARE(m_desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
}

void TestFormAddUser::picker()
{
    FFFAdress picker(*m_context);
    // Blanks only count as an empty title.
    QVERIFY(picker.windowTitle().trimmed().isEmpty());
    auto* list = picker.findChild<QListWidget*>(QStringLiteral("List1"));
    // Every entry but the empty slot 0 is listed.
    QCOMPARE(list->count(), 308);
    // Opening the picker selects the same layout as the name field.
    QCOMPARE(m_desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
    QCOMPARE(picker.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("ابحث"));
    QCOMPARE(picker.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("X"));
    QStringList captions;
    for (auto* button : picker.findChildren<QPushButton*>(QStringLiteral("CmdAdress")))
        captions << button->text();
    // Button order matches the index that pick() clicks: 0 whole entry, 1 centre, 2 governorate.
    QCOMPARE(captions, (QStringList { QStringLiteral("المحافظة والمركز"), QStringLiteral("المركز"),
                                      QStringLiteral("المحافظة") }));
    picker.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("اخري"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("اخري.اخري"));
    // Sorted for reading.
    picker.findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("سوهاج."));
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    QStringList sorted = shown;
    sorted.sort();
    // The picker sorts what it shows, even though FilterAddressList returns table order.
    QCOMPARE(shown, sorted);
    QCOMPARE(shown.size(), 14);

    // "X" closes without a pick.
    m_context->pickedAddress = QStringLiteral("kept");
    QVERIFY(clickLabel(&picker, "Label2"));
    QVERIFY(!picker.isVisible());
    // Closing with "X" leaves the earlier pick in place.
    QCOMPARE(m_context->pickedAddress, QStringLiteral("kept"));
}

void TestFormAddUser::pickerTitleBarShowsNothing()
{
    // Read as a window manager reads it, under a real X server: Qt names a window with an empty title
    // after the application there.
    const rovanta::test::X11Titles titles
        = rovanta::test::readX11Titles(QStringLiteral(ROVANTA_WINDOW_PROBE), QStringLiteral("FFFAdress"));
    QVERIFY2(titles.error.isEmpty(), qPrintable(titles.error));
    // On failure the window manager's property output is shown.
    QVERIFY2(titles.blank(), qPrintable(titles.xprop));
}

void TestFormAddUser::pickerWithoutSelectionKeepsThePick()
{
    FFFAdress picker(*m_context);
    picker.show();
    m_context->pickedAddress = QStringLiteral("earlier");
    // take(0) with nothing selected shows one message, keeps the picker open and keeps the earlier
    // pick.
    picker.take(0);
    QCOMPARE(m_prompter.messages().size(), 1);
    QVERIFY(picker.isVisible());
    QCOMPARE(m_context->pickedAddress, QStringLiteral("earlier"));
}

void TestFormAddUser::pickAddressInto_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("whole entry 40, after its prefix 37")
        << "سوهاج.أخميم الجديدة" << 0 << "سوهاج.أخميم الجديدة" << "سوهاج.أخميم الجديدة" << QStringList();
    QTest::newRow("centre with its leading blank") << "قنا. نجع حمادي" << 1 << " نجع حمادي" << ""
                                                   << QStringList { WholeEntryNeeded };
    QTest::newRow("governorate") << "الغربية.بسيون" << 2 << "الغربية" << "" << QStringList { WholeEntryNeeded };
    // Index -1 closes with "X"; the empty pick still brings the message.
    QTest::newRow("closed before any pick") << "" << -1 << "" << "" << QStringList { WholeEntryNeeded };
}

void TestFormAddUser::pickAddressInto()
{
    QFETCH(QString, entry);
    QFETCH(int, index);
    QFETCH(QString, picked);
    QFETCH(QString, box);
    QFETCH(QStringList, messages);
    if (index < 0)
        m_prompter.queueModal([](QDialog* picker) { clickLabel(picker, "Label2"); });
    else
        m_prompter.queueModal(pick(entry.left(6), entry, index));
    auto* address = m_window->findChild<QLineEdit*>(QStringLiteral("tttAdress"));
    // A click on the address box opens the picker as a modal window. The prompter runs the queued
    // handler there.
    QTest::mouseClick(address, Qt::LeftButton);
    // Exactly one modal window was opened, and it was the picker.
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FFFAdress") });
    QCOMPARE(m_context->pickedAddress, picked);
    QCOMPARE(address->text(), box);
    QCOMPARE(m_prompter.messages(), messages);
}

void TestFormAddUser::checksInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("syid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QString>("adress");
    QTest::addColumn<int>("speciality");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QStringList>("messages");

    const QString name16 = QStringLiteral("أحمد محمد علي حس"); // 16 characters
    const QString name15 = name16.left(15);
    const QString good = QStringLiteral("الغربية.بسيون");
    const QString mail = QStringLiteral("m@example.org");
    QTest::newRow("address first, even with a short name")
        << name15 << "99" << "1" << "" << "الغربية" << -1 << "" << QStringList { AddressExample };
    QTest::newRow("name of 15") << name15 << "1000" << "abc" << "0100" << good << 0 << mail
                                << QStringList { NameTooShort };
    // The rule counts the name as every comparison sees it, without the blanks at its ends.
    QTest::newRow("16 blanks") << QString(16, QLatin1Char(' ')) << "1000" << "abc" << "0100" << good << 0 << mail
                               << QStringList { NameTooShort };
    QTest::newRow("15 blanks and a letter") << QString(15, QLatin1Char(' ')) + QLatin1Char('A') << "1000" << "abc"
                                            << "0100" << good << 0 << mail << QStringList { NameTooShort };
    QTest::newRow("name of 15 with blanks around") << QLatin1Char(' ') + name15 + QLatin1Char(' ') << "1000" << "abc"
                                                   << "0100" << good << 0 << mail << QStringList { NameTooShort };
    QTest::newRow("syid 99") << name16 << "99" << "abc" << "0100" << good << 0 << mail
                             << QStringList { "Short Syndicate ID" };
    QTest::newRow("syid of letters") << name16 << "abc" << "abc" << "0100" << good << 0 << mail
                                     << QStringList { "Short Syndicate ID" };
    QTest::newRow("password of 2") << name16 << "100" << "ab" << "0100" << good << 0 << mail
                                   << QStringList { "Short password" };
    // An empty telephone, e-mail or speciality stops registration with no message. The account
    // count stays at 1 and the window stays open.
    QTest::newRow("no telephone, silent") << name16 << "100" << "abc" << "" << good << 0 << mail << QStringList();
    QTest::newRow("no e-mail, silent") << name16 << "100" << "abc" << "0100" << good << 0 << "" << QStringList();
    QTest::newRow("no speciality, silent") << name16 << "100" << "abc" << "0100" << good << -1 << mail
                                           << QStringList();
    QTest::newRow("100 passes") << name16 << "100" << "abc" << "0100" << good << 0 << mail << QStringList { Created };
    // "100abc" registers as 100 by its leading number. Speciality 17 is the last item.
    QTest::newRow("100abc passes as 100") << name16 << "100abc" << "abc" << "0100" << good << 17 << mail
                                          << QStringList { Created };
    // Leading zeros drop: "00555" is the existing member's 555.
    QTest::newRow("taken identifier") << name16 << "00555" << "abc" << "0100" << good << 0 << mail
                                      << QStringList { Taken };
}

void TestFormAddUser::checksInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, syid);
    QFETCH(QString, password);
    QFETCH(QString, tel);
    QFETCH(QString, adress);
    QFETCH(int, speciality);
    QFETCH(QString, email);
    QFETCH(QStringList, messages);
    fill(name, syid, password, tel, adress, speciality, email);
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), messages);
    // Success is the single Created message. It must add exactly one row and close the window.
    const bool created = messages == QStringList { Created };
    QCOMPARE(accounts(), created ? 2 : 1);
    QCOMPARE(m_window->isVisible(), !created);
    if (!created)
        QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("tttName"))->text(), name);
    if (created)
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 100")).toInt(), 1);
}

void TestFormAddUser::registersAndSignsIn()
{
    const QString name = QStringLiteral("هدى إبراهيم عبد الله");
    // "00123" is stored as 123. Speciality 16 is stored as the text checked below.
    fill(name, QStringLiteral("00123"), QStringLiteral("pass-2026"), QStringLiteral("01001234567"),
         QStringLiteral("الدقهلية.المنصورة"), 16, QStringLiteral("huda@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Created });

    auto found
        = m_db->query(QStringLiteral("SELECT name, adress, password, auth, tel, speciality, email, date FROM users "
                                     "WHERE syid = 123"));
    QVERIFY2(found.ok(), qPrintable(m_db->error()));
    Rows& row = found.value();
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), name);
    QCOMPARE(row.value(1).toString(), QStringLiteral("الدقهلية.المنصورة"));
    // The typed password is not stored as typed.
    QVERIFY2(row.value(2).toString() != QStringLiteral("pass-2026"), "the password is stored as its hash");
    QCOMPARE(row.value(3).toInt(), 2);
    QCOMPARE(row.value(5).toString(), QStringLiteral("Nurse"));
    // The date comes from the fixed clock as a whole number.
    QCOMPARE(row.value(7).toLongLong(), 20141128LL);

    CurrentUser user;
    // The bare "123" signs in to the account registered as "00123".
    QVERIFY(SignIn(m_context->server, QStringLiteral("123"), QStringLiteral("pass-2026"), user, signInOptions()));
    QCOMPARE(user.name, name);
    QCOMPARE(user.auth, qint16(2));
    QVERIFY(!SignIn(m_context->server, QStringLiteral("123"), QStringLiteral("wrong"), user, signInOptions()));
}

void TestFormAddUser::duplicateIdentifier()
{
    fill(QStringLiteral("Somebody With A Long Name"), QStringLiteral("555"), QStringLiteral("abc"),
         QStringLiteral("0100"), QStringLiteral("الغربية.بسيون"), 1, QStringLiteral("s@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Taken });
    // The existing member's row is untouched.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT name FROM users WHERE syid = 555")).toString(),
             QStringLiteral("Existing Member Name"));

    // A lookup that cannot run counts as taken too.
    m_prompter.clear();
    // With the connection closed the lookup fails. Identifier 556 is then refused as taken, and no
    // row is added.
    m_context->server.close();
    m_window->findChild<QLineEdit*>(QStringLiteral("tttSyId"))->setText(QStringLiteral("556"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Taken });
    QCOMPARE(accounts(), 1);
}

void TestFormAddUser::identifierTakenMeanwhile()
{
    // The row with no name passes the lookup, as another registration's row would that lands between the
    // check and the insert; the key refuses the second row.
    QVERIFY_SQL(*m_db, QStringLiteral("INSERT INTO users (name, syid, password, auth) VALUES (NULL, 777, 'x', 2)"));
    fill(QStringLiteral("Somebody With A Long Name"), QStringLiteral("777"), QStringLiteral("abc"),
         QStringLiteral("0100"), QStringLiteral("الغربية.بسيون"), 1, QStringLiteral("s@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Taken });
    // Only the nameless row remains, and the window stays open for another try.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = 777")).toInt(), 1);
    QVERIFY(m_window->isVisible());
}

void TestFormAddUser::apostrophesRegister()
{
    // Apostrophes in name, password, telephone and e-mail must not stop registration.
    fill(QStringLiteral("Patrick O'Brien Smithson"), QStringLiteral("4242"), QStringLiteral("it's-me"),
         QStringLiteral("0100'1"), QStringLiteral("الغربية.بسيون"), 2, QStringLiteral("o'brien@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Created });
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT name FROM users WHERE syid = 4242")).toString(),
             QStringLiteral("Patrick O'Brien Smithson"));
    CurrentUser user;
    QVERIFY(SignIn(m_context->server, QStringLiteral("4242"), QStringLiteral("it's-me"), user, signInOptions()));
}

void TestFormAddUser::fractionalIdentifierIsTheAccountStored_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qlonglong>("stored");
    // Halves round to the even neighbour. 99.5 rounds up to 100, so it passes the least-identifier
    // check that 99 fails.
    QTest::newRow("a half, even below") << "100.5" << 100LL;
    QTest::newRow("a half, even above") << "101.5" << 102LL;
    QTest::newRow("more than a half") << "99.6" << 100LL;
    QTest::newRow("a half below the least") << "99.5" << 100LL;
}

void TestFormAddUser::fractionalIdentifierIsTheAccountStored()
{
    QFETCH(QString, typed);
    QFETCH(qlonglong, stored);
    fill(QStringLiteral("Somebody With A Long Name"), typed, QStringLiteral("abc-2026"), QStringLiteral("0100"),
         QStringLiteral("الغربية.بسيون"), 1, QStringLiteral("s@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Created });
    // Only the rounded identifier is stored.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE syid = %1").arg(stored)).toInt(), 1);

    // The same text signs in to that account, and registering it again finds it taken.
    CurrentUser user;
    QVERIFY(SignIn(m_context->server, typed, QStringLiteral("abc-2026"), user, signInOptions()));
    // The same typed text reaches the stored account, because registering and signing in read it
    // the same way.
    QCOMPARE(user.syid, double(stored));
    QCOMPARE(user.name, QStringLiteral("Somebody With A Long Name"));
    m_prompter.clear();
    // Registering closed the old window, so a fresh one is built; reset destroys the old one
    // first.
    m_window = std::make_unique<FormAddUser>(*m_context);
    m_window->show();
    fill(QStringLiteral("Another Person With A Name"), typed, QStringLiteral("xyz-2026"), QStringLiteral("0100"),
         QStringLiteral("الغربية.بسيون"), 1, QStringLiteral("t@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Taken });
    // The second registration is refused as taken and adds no row.
    QCOMPARE(accounts(), 2);
}

void TestFormAddUser::noPasswordInTheRow()
{
    fill(QStringLiteral("Somebody With A Long Name"), QStringLiteral("4343"), QStringLiteral("new-way"),
         QStringLiteral("0100"), QStringLiteral("الغربية.بسيون"), 1, QStringLiteral("s@example.org"));
    QVERIFY(clickQuilButton(m_window.get(), "QuilButton1"));
    QCOMPARE(m_prompter.messages(), QStringList { Created });
    // The server holds the member's own account, with the members' role; the row holds no password.
    QVERIFY(m_db->scalar(QStringLiteral("SELECT password FROM users WHERE syid = 4343")).isNull());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT auth FROM users WHERE syid = 4343")).toInt(), 2);
    // The member's server account, made from the prefix and the identifier, carries the member
    // role under the same prefix.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT Role FROM mysql.roles_mapping WHERE User = ?"),
                          { m_db->accountPrefix() + QStringLiteral("4343") })
                 .toString(),
             m_db->accountPrefix() + QStringLiteral("member"));
    CurrentUser user;
    QVERIFY(SignIn(m_context->server, QStringLiteral("4343"), QStringLiteral("new-way"), user, signInOptions()));
    QCOMPARE(user.auth, qint16(2));
}

void TestFormAddUser::openedFromTheSignInWindow()
{
    ChildWindows children;
    // The sign-in window builds the registration window through this factory.
    children.registration = [](AppContext& context, QWidget* parent) {
        return std::make_unique<FormAddUser>(context, parent);
    };
    FormSignin signin(*m_context, children);
    signin.show();
    QString title;
    // Records the title, then closes the modal window so the click returns.
    m_prompter.queueModal([&title](QDialog* window) {
        title = window->windowTitle();
        window->reject();
    });
    QVERIFY(clickQuilButton(&signin, "QuilButton2"));
    // The sign-in window's second button opens the registration window as a modal window.
    QCOMPARE(m_prompter.modalWindows(), QStringList { QStringLiteral("FormAddUser") });
    QCOMPARE(title, QStringLiteral("Creat New Account"));
}

void TestFormAddUser::controlsWaitForTheRunningCommand()
{
    // While one command runs (and lets events run), no control of the window starts another.
    const QString happened = controlsRunDuringACommand(m_window.get(), m_window->commands(), m_prompter);
    // An empty result means no control started a command while another was running.
    QVERIFY2(happened.isEmpty(), qPrintable(happened));
}

QTEST_MAIN(TestFormAddUser)
#include "TestFormAddUser.moc"
