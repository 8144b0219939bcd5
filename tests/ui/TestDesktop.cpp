#include "ui/Desktop.h"

#include <QTest>

using rovanta::RecordingDesktop;

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void keyboardLayouts();
    void openInShell();
    void systemDesktopRecordsToo();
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

void TestDesktop::systemDesktopRecordsToo()
{
    // Without an X11 session the switch does nothing, and never fails.
    rovanta::SystemDesktop desktop;
    rovanta::UseArabicKeyboard(desktop);
    QCOMPARE(desktop.selectedKeyboardLayout(), QStringLiteral("00000401"));
}

QTEST_MAIN(TestDesktop)
#include "TestDesktop.moc"
