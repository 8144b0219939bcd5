/*
 * Tests the keyboard-switching and shell-opening helpers against two desktops. RecordingDesktop is
 * read back through selectedKeyboardLayout and lastOpened. SystemDesktop switches the keyboard
 * group of a real X session. initTestCase starts one Xvfb server through VirtualDisplay, and every
 * X test shares it. Each X test first sets the session's layouts with setxkbmap and locks a
 * starting group through X11Keyboard, then calls the helpers. KeyboardGroupFor, the lookup from a
 * wanted layout to a group index, is checked row by row with no server.
 */
#include "log/Log.h"
#include "ui/Desktop.h"
#include "ui/SystemDesktop.h"
#include "ui/X11Keyboard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using rovanta::RecordingDesktop;
using rovanta::SystemDesktop;
using rovanta::X11Keyboard;

namespace {

// A virtual X server of the test's own, on a display number nobody uses, listening on its local socket
// only. Ended by its PID when the test is done.
class VirtualDisplay
{
public:
    // Scans display numbers from 73 up to 199 and skips any whose socket or lock file already
    // exists. On success m_name holds the display and the loop ends. If Xvfb cannot be started at
    // all, the constructor gives up with m_name empty, which initTestCase then reports.
    VirtualDisplay()
    {
        for (int number = 73; number < 200 && m_name.isEmpty(); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            const QString name = QStringLiteral(":%1").arg(number);
            m_server.start(QStringLiteral("Xvfb"), { name, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                      QStringLiteral("-noreset") });
            if (!m_server.waitForStarted(5000))
                return;
            // Polls up to 100 times at 100 ms, about ten seconds, until an X11Keyboard can open
            // the display. The loop ends early if the server exits first.
            for (int waited = 0; waited < 100 && m_server.state() == QProcess::Running; ++waited) {
                if (X11Keyboard(name).isOpen()) {
                    m_name = name;
                    return;
                }
                QTest::qWait(100);
            }
            stop(); // another server took the number meanwhile: try the next
        }
    }
    // Stops the server when the display object is destroyed along with the test object that owns
    // it.
    ~VirtualDisplay() { stop(); }

    QString name() const { return m_name; }

    // Gives the session this list of layouts, as a user's keyboard settings would.
    bool setLayouts(const QString& layouts) const
    {
        // True only when setxkbmap exits with status 0; a crash or a program that cannot start
        // gives another value and so false.
        return QProcess::execute(QStringLiteral("setxkbmap"),
                                 { QStringLiteral("-display"), m_name, QStringLiteral("-layout"), layouts })
            == 0;
    }

    // The layouts as the session's own tools report them.
    QString layouts() const
    {
        QProcess query;
        query.start(QStringLiteral("setxkbmap"), { QStringLiteral("-display"), m_name, QStringLiteral("-query") });
        query.waitForFinished(5000);
        // Takes the text after the 7-character prefix "layout:" of the query output, e.g.
        // "us,fr,ara". An empty string comes back when no such line was printed.
        for (const QByteArray& line : query.readAllStandardOutput().split('\n')) {
            if (line.startsWith("layout:"))
                return QString::fromLatin1(line.mid(7)).trimmed();
        }
        return {};
    }

private:
    void stop()
    {
        // Terminates first and kills after five seconds. It then waits again so the QProcess is
        // NotRunning before the constructor's loop starts it on the next display number.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    QProcess m_server;
    QString m_name;
};

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyboardLayouts();
    void openInShell();
    void keyboardGroupFor_data();
    void keyboardGroupFor();
    void switchKeepsTheUsersLayouts_data();
    void switchKeepsTheUsersLayouts();
    void noArabicLayoutIsSaidOnce();
    void offX11NothingIsSwitched();

private:
    // Made in initTestCase and kept for the whole run, so every X test talks to the same server.
    std::unique_ptr<VirtualDisplay> m_display;
};

void TestDesktop::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(), "Xvfb is not installed");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty(), "setxkbmap is not installed");
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(!m_display->name().isEmpty(), "no virtual X server could be started");
}

void TestDesktop::keyboardLayouts()
{
    RecordingDesktop desktop;
    // A new desktop has no layout selected. Each call replaces the recorded layout rather than
    // toggling it, so asking for English twice leaves the same value.
    QCOMPARE(desktop.selectedKeyboardLayout(), QString());
    rovanta::UseArabicKeyboard(desktop);
    QCOMPARE(desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
    rovanta::UseEnglishKeyboard(desktop);
    QCOMPARE(desktop.selectedKeyboardLayout(), QStringLiteral("00000409"));
    // Set whatever the layout was before.
    rovanta::UseEnglishKeyboard(desktop);
    QCOMPARE(desktop.selectedKeyboardLayout(), QStringLiteral("00000409"));
}

void TestDesktop::openInShell()
{
    RecordingDesktop desktop;
    QCOMPARE(desktop.lastOpened(), QString());
    rovanta::OpenInShell(desktop, QStringLiteral("https://dic.example.org/upgrade"));
    QCOMPARE(desktop.lastOpened(), QStringLiteral("https://dic.example.org/upgrade"));
    // Opening a link leaves the keyboard layout untouched.
    QCOMPARE(desktop.selectedKeyboardLayout(), QString());
}

void TestDesktop::keyboardGroupFor_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("group"); // -1: none
    const QString arabic = rovanta::ArabicKeyboardLayout;
    const QString english = rovanta::EnglishKeyboardLayout;
    // Each row gives the wanted layout, the session's list and the expected index. Arabic matches
    // sy and ma as well as ara, and the first match wins. English matches us but not gb. A match
    // at index 4, past groups 0 to 3, counts as none.
    QTest::newRow("Arabic third") << arabic << "us,fr,ara" << 2;
    QTest::newRow("English first") << english << "us,fr,ara" << 0;
    QTest::newRow("Arabic first") << arabic << "ara,us" << 0;
    QTest::newRow("English second") << english << "ara,us" << 1;
    QTest::newRow("Syrian Arabic") << arabic << "us,sy" << 1;
    QTest::newRow("the first of two Arabic layouts") << arabic << "ma,us,ara" << 0;
    QTest::newRow("no Arabic layout") << arabic << "us,fr" << -1;
    QTest::newRow("British English is not US") << english << "gb,ara" << -1;
    QTest::newRow("no layouts read") << arabic << "" << -1;
    QTest::newRow("Arabic fifth, past the four groups") << arabic << "us,fr,de,it,ara" << -1;
}

void TestDesktop::keyboardGroupFor()
{
    QFETCH(QString, layout);
    QFETCH(QString, layouts);
    QFETCH(int, group);
    // An empty string becomes an empty list, because splitting "" would give one empty entry
    // instead of none.
    const std::optional<int> found
        = rovanta::KeyboardGroupFor(layout, layouts.isEmpty() ? QStringList() : layouts.split(QLatin1Char(',')));
    QCOMPARE(found.value_or(-1), group);
}

void TestDesktop::switchKeepsTheUsersLayouts_data()
{
    QTest::addColumn<QString>("layouts");
    QTest::addColumn<int>("arabicGroup");
    QTest::addColumn<int>("englishGroup");
    QTest::newRow("us,fr,ara") << "us,fr,ara" << 2 << 0;
    QTest::newRow("ara,us") << "ara,us" << 0 << 1;
}

void TestDesktop::switchKeepsTheUsersLayouts()
{
    QFETCH(QString, layouts);
    QFETCH(int, arabicGroup);
    QFETCH(int, englishGroup);
    QVERIFY(m_display->setLayouts(layouts));
    X11Keyboard keyboard(m_display->name());
    QVERIFY(keyboard.lockGroup(1)); // the user is typing in another of their layouts
    // Polled, since the X server applies a group change asynchronously.
    QTRY_COMPARE(keyboard.activeGroup().value_or(-1), 1);

    SystemDesktop desktop(m_display->name());
    rovanta::UseArabicKeyboard(desktop);
    QTRY_COMPARE(keyboard.activeGroup().value_or(-1), arabicGroup);
    // Again, as every keystroke in the name field asks: nothing changes.
    rovanta::UseArabicKeyboard(desktop);
    // A plain compare suffices: the group already equals arabicGroup, so there is nothing to wait
    // for.
    QCOMPARE(keyboard.activeGroup().value_or(-1), arabicGroup);
    rovanta::UseEnglishKeyboard(desktop);
    QTRY_COMPARE(keyboard.activeGroup().value_or(-1), englishGroup);
    // The user's own list, every layout of it, in their order.
    QCOMPARE(m_display->layouts(), layouts);
    QCOMPARE(keyboard.layouts(), layouts.split(QLatin1Char(',')));
}

void TestDesktop::noArabicLayoutIsSaidOnce()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("rovanta.log"));
    // Logs to a fresh temporary file, so the count below sees only this test's lines.
    rovanta::Log::open(logPath);
    QVERIFY(m_display->setLayouts(QStringLiteral("us,fr")));
    X11Keyboard keyboard(m_display->name());
    QVERIFY(keyboard.lockGroup(1));
    QTRY_COMPARE(keyboard.activeGroup().value_or(-1), 1);

    SystemDesktop desktop(m_display->name());
    // Three requests stand for three keystrokes. The list has no Arabic layout, so group 1 must
    // stay.
    for (int keystroke = 0; keystroke < 3; ++keystroke)
        rovanta::UseArabicKeyboard(desktop);
    // A check that nothing changes cannot poll for the change, so it waits a fixed 100 ms to let a
    // wrong switch show.
    QTest::qWait(100);
    QCOMPARE(keyboard.activeGroup().value_or(-1), 1);
    QCOMPARE(m_display->layouts(), QStringLiteral("us,fr"));
    // Closed before the file is read, so the text checked is all this test logged.
    rovanta::Log::close();

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // One line is expected for three requests, naming the list as read from the session.
    QCOMPARE(text.count(QStringLiteral("keyboard: no Arabic layout among the session's layouts (us,fr)")), 1);
}

void TestDesktop::offX11NothingIsSwitched()
{
    // This suite runs offscreen: a desktop told no display of its own leaves the X server alone.
    QVERIFY(m_display->setLayouts(QStringLiteral("us,ara")));
    X11Keyboard keyboard(m_display->name());
    QVERIFY(keyboard.lockGroup(0));
    QTRY_COMPARE(keyboard.activeGroup().value_or(-1), 0);
    // DISPLAY names the virtual server only while this desktop is built and used, then is removed.
    // The desktop built with no display argument must still leave group 0 alone, although ara is
    // in the list.
    qputenv("DISPLAY", m_display->name().toLatin1());
    SystemDesktop desktop;
    rovanta::UseArabicKeyboard(desktop);
    QTest::qWait(100);
    qunsetenv("DISPLAY");
    QCOMPARE(keyboard.activeGroup().value_or(-1), 0);
    // The requested layout is still recorded even though no group was switched.
    QCOMPARE(desktop.selectedKeyboardLayout(), rovanta::ArabicKeyboardLayout);
}

QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
