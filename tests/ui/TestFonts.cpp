/*
 * Checks that the families from Fonts.h, once InstallFontSubstitutes has run, resolve to installed
 * faces that cover Arabic. It also checks that emoji in typical texts are drawn in colour rather
 * than as missing-glyph boxes. The emoji test first lays the text out and inspects its glyph
 * indexes. It then paints it black on white and counts strongly coloured pixels.
 */
#include "ui/Fonts.h"

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include <algorithm>

class TestFonts : public QObject
{
    Q_OBJECT

private slots:
    void windowsFontsResolve_data();
    void windowsFontsResolve();
    void emojiDrawnInColour_data();
    void emojiDrawnInColour();
};

void TestFonts::windowsFontsResolve_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("stands");

    // Each family lists the faces it may resolve to. The QFont keeps the requested name, while
    // QFontInfo reports the face actually matched.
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

void TestFonts::emojiDrawnInColour_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");

    // Emoji that DejaVu Sans lacks, in texts as members write them.
    QTest::newRow("in an Arabic question") << rovanta::ArabicFont << QStringLiteral("ما هي الجرعة؟ 🙏");
    QTest::newRow("in an English answer") << rovanta::SansSerifFont << QStringLiteral("Take one 💊 daily");
    QTest::newRow("newer emoji") << rovanta::ArabicFont << QStringLiteral("🩺 🫀");
    QTest::newRow("with a skin tone") << rovanta::SansSerifFont << QStringLiteral("👍🏽");
}

void TestFonts::emojiDrawnInColour()
{
    QFETCH(QString, family);
    QFETCH(QString, text);

    rovanta::InstallFontSubstitutes();
    QFont font(family);
    font.setPointSize(16);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Glyph 0 is the empty box a font draws for a character it lacks.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes())
            QVERIFY2(glyph != 0, qPrintable(QStringLiteral("a box in %1").arg(run.rawFont().familyName())));
    }

    // The emoji come out in colour, where the text around them is grey.
    QImage image(QSize(400, 80), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
    }
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as coloured when its largest and smallest channels differ by more
            // than 60. Black antialiased text on white gives greys whose channels stay close
            // together.
            if (std::max({ c.red(), c.green(), c.blue() }) - std::min({ c.red(), c.green(), c.blue() }) > 60)
                ++coloured;
        }
    }
    // More than 50 such pixels are required; the count is printed on failure.
    QVERIFY2(coloured > 50, qPrintable(QString::number(coloured)));
}

QTEST_MAIN(TestFonts)
#include "TestFonts.moc"
