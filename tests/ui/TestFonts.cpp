#include "ui/Fonts.h"

#include <QFont>
#include <QFontInfo>
#include <QRawFont>
#include <QTest>

class TestFonts : public QObject
{
    Q_OBJECT

private slots:
    void windowsFontsResolve_data();
    void windowsFontsResolve();
};

void TestFonts::windowsFontsResolve_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("stands");

    QTest::newRow("Arabic") << rovanta::ArabicFont << QStringList { "DejaVu Sans", "KacstOne" };
    QTest::newRow("dialogs") << rovanta::SansSerifFont << QStringList { "DejaVu Sans", "Liberation Sans" };
}

void TestFonts::windowsFontsResolve()
{
    QFETCH(QString, family);
    QFETCH(QStringList, stands);

    rovanta::InstallFontSubstitutes();
    QFont font(family);
    font.setPointSize(12);
    QCOMPARE(font.family(), family);
    QVERIFY2(stands.contains(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));
    // Arabic captions and messages render in either face without falling back further.
    QVERIFY(QRawFont::fromFont(font).supportsCharacter(QChar(0x0627)));
}

QTEST_MAIN(TestFonts)
#include "TestFonts.moc"
