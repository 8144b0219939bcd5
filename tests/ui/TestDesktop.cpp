#include "ui/Desktop.h"

#include <QTest>

using rovanta::DesktopCommand;
using rovanta::RecordingDesktop;
using rovanta::SystemDesktop;

namespace {

// The real desktop on a chosen platform, with the programs it would start written down instead.
class StartRecordingDesktop : public SystemDesktop
{
public:
    explicit StartRecordingDesktop(QString platform)
        : m_platform(std::move(platform))
    {
    }
    QList<DesktopCommand> started;

protected:
    QString platformName() const override { return m_platform; }
    void startDetached(const DesktopCommand& command) override { started << command; }

private:
    QString m_platform;
};

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void keyboardLayouts();
    void openInShell();
    void keyboardLayoutCommand_data();
    void keyboardLayoutCommand();
    void switchStartsTheCommandOnlyWhereThereIsOne();
};

void TestDesktop::keyboardLayouts()
{
    RecordingDesktop desktop;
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
    QCOMPARE(desktop.selectedKeyboardLayout(), QString());
}

void TestDesktop::keyboardLayoutCommand_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("layout");
    // The program and its arguments joined by blanks; "" when nothing is started.
    QTest::addColumn<QString>("command");

    QTest::newRow("X11, Arabic") << "xcb" << rovanta::ArabicKeyboardLayout << "setxkbmap -layout ara,us";
    QTest::newRow("X11, English") << "xcb" << rovanta::EnglishKeyboardLayout << "setxkbmap -layout us,ara";
    QTest::newRow("Wayland, Arabic") << "wayland" << rovanta::ArabicKeyboardLayout << "";
    QTest::newRow("offscreen, English") << "offscreen" << rovanta::EnglishKeyboardLayout << "";
}

void TestDesktop::keyboardLayoutCommand()
{
    QFETCH(QString, platform);
    QFETCH(QString, layout);
    QFETCH(QString, command);
    const DesktopCommand result = SystemDesktop::keyboardLayoutCommand(layout, platform);
    QCOMPARE((QStringList { result.program } + result.arguments).join(QLatin1Char(' ')).trimmed(), command);
}

void TestDesktop::switchStartsTheCommandOnlyWhereThereIsOne()
{
    StartRecordingDesktop x11(QStringLiteral("xcb"));
    rovanta::UseArabicKeyboard(x11);
    rovanta::UseEnglishKeyboard(x11);
    QCOMPARE(x11.started.size(), 2);
    QCOMPARE(x11.started.at(0).arguments, (QStringList { QStringLiteral("-layout"), QStringLiteral("ara,us") }));
    QCOMPARE(x11.started.at(1).arguments, (QStringList { QStringLiteral("-layout"), QStringLiteral("us,ara") }));

    // Elsewhere nothing is started, and the choice is still noted.
    for (const QString& platform : { QStringLiteral("wayland"), QStringLiteral("offscreen") }) {
        StartRecordingDesktop other(platform);
        rovanta::UseArabicKeyboard(other);
        QVERIFY2(other.started.isEmpty(), qPrintable(platform));
        QCOMPARE(other.selectedKeyboardLayout(), rovanta::ArabicKeyboardLayout);
    }
}

QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
