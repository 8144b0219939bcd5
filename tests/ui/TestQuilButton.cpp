/*
 * Tests QuilButton, a control sized in twips whose face is a scaled picture label, Image1, with a
 * caption label, LLLCaption, centred over it. init builds a fresh 500 × 200 host holding one
 * button per test, and cleanup destroys it, so each test starts in the normal look. Mouse events
 * go through the host's QWindow at points from onCaption and onPicture. A press on the caption
 * clicks on release with any button, a press on the picture never does, and a click arriving while
 * a Click handler runs is dropped. Caption and font size are Qt properties and also travel in a
 * property map.
 */
#include "ui/Fonts.h"
#include "ui/QuilButton.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using rovanta::QuilButton;

namespace {

// The caption's text colours: yellow in the normal look, green while the mouse is over the
// caption.
const QColor Yellow(255, 255, 0);
const QColor Green(0, 192, 0);

QColor textColour(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

class TestQuilButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void childrenFollowResize();
    void startsInNormalLook();
    void hoverColours();
    void releaseRaisesClick_data();
    void releaseRaisesClick();
    void releaseOffTheControlStillClicks();
    void clickWhileTheHandlerRunsIsIgnored();
    void pictureIsNoClickTarget();
    void keysRaiseNothing();
    void properties();
    void propertyBag();

private:
    QPoint onCaption() const;
    QPoint onPicture() const;
    // Mouse events are sent to the host's window, so Qt routes them to whichever child is under
    // the point, as with real input.
    QWindow* window() const { return m_host->windowHandle(); }

    std::unique_ptr<QWidget> m_host;
    // Owned by m_host through Qt parenting, as are the two labels found inside the button; all
    // three go when cleanup resets m_host.
    QuilButton* m_button = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_caption = nullptr;
};

void TestQuilButton::initTestCase()
{
    rovanta::InstallFontSubstitutes();
}

void TestQuilButton::init()
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(500, 200);
    m_button = new QuilButton(QStringLiteral("LOG IN"), m_host.get());
    m_button->setObjectName(QStringLiteral("QuilButton3"));
    m_button->move(40, 40);
    // 4785 × 810 twips comes to 319 × 54 pixels here, 15 twips to a pixel.
    m_button->setTwipsSize(4785, 810);
    m_image = m_button->findChild<QLabel*>(QStringLiteral("Image1"));
    m_caption = m_button->findChild<QLabel*>(QStringLiteral("LLLCaption"));
    QVERIFY(m_image);
    QVERIFY(m_caption);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestQuilButton::cleanup()
{
    m_host.reset();
}

QPoint TestQuilButton::onCaption() const
{
    // The caption's centre in host coordinates, the form the window-level mouse calls take.
    return m_caption->mapTo(m_host.get(), m_caption->rect().center());
}

QPoint TestQuilButton::onPicture() const
{
    // Inside the control, left of the caption.
    const QPoint point = m_button->mapTo(m_host.get(), QPoint(4, m_button->height() / 2));
    // Guards the helper itself: if the caption ever covered this point, the picture tests would
    // really be testing the caption.
    Q_ASSERT(!m_caption->geometry().contains(m_button->mapFrom(m_host.get(), point)));
    return point;
}

void TestQuilButton::layout_data()
{
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<float>("captionWidth");
    QTest::addColumn<float>("captionHeight");
    QTest::addColumn<float>("imageHeight");
    QTest::addColumn<float>("captionLeft");
    QTest::addColumn<float>("captionTop");

    // First row worked: captionLeft = (4785 − 1000) / 2 = 1892.5, captionTop = (810 − 300) / 2 =
    // 255, imageHeight = 810 + 50 = 860. A caption wider than the control gets a negative left,
    // (1830 − 2000) / 2 = −85. A zero-size control still gets a 50-twip image.
    QTest::newRow("main window button") << 4785.f << 810.f << 1000.f << 300.f << 860.f << 1892.5f << 255.f;
    QTest::newRow("design size") << 3345.f << 1335.f << 900.f << 285.f << 1385.f << 1222.5f << 525.f;
    QTest::newRow("caption wider than the control") << 1830.f << 810.f << 2000.f << 300.f << 860.f << -85.f << 255.f;
    QTest::newRow("empty control") << 0.f << 0.f << 0.f << 0.f << 50.f << 0.f << 0.f;
}

void TestQuilButton::layout()
{
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(float, captionWidth);
    QFETCH(float, captionHeight);
    QFETCH(float, imageHeight);
    QFETCH(float, captionLeft);
    QFETCH(float, captionTop);

    // Pure arithmetic in twips; in every row the image starts at left 0, 15 twips above the top,
    // and is as wide as the control.
    const QuilButton::Layout layout = QuilButton::layoutFor(width, height, captionWidth, captionHeight);
    QCOMPARE(layout.imageLeft, 0.f);
    QCOMPARE(layout.imageTop, -15.f);
    QCOMPARE(layout.imageWidth, width);
    QCOMPARE(layout.imageHeight, imageHeight);
    QCOMPARE(layout.captionLeft, captionLeft);
    QCOMPARE(layout.captionTop, captionTop);
}

void TestQuilButton::childrenFollowResize()
{
    QCOMPARE(m_button->size(), QSize(319, 54));
    QCOMPARE(m_button->sizeHint(), QSize(319, 54));
    // 15 twips above the top, 50 twips taller than the control.
    QCOMPARE(m_image->geometry(), QRect(0, -1, 319, 57));
    // Centres are compared within one pixel, since halving an odd size rounds.
    QVERIFY(qAbs(m_caption->geometry().center().x() - m_button->rect().center().x()) <= 1);
    QVERIFY(qAbs(m_caption->geometry().center().y() - m_button->rect().center().y()) <= 1);

    m_button->setTwipsSize(2940, 1335);
    QCOMPARE(m_button->size(), QSize(196, 89));
    // 2940 × 1335 twips gives 196 × 89 pixels; the image, 1385 twips tall, comes to 92 pixels, as
    // 860 twips came to 57 above.
    QCOMPARE(m_image->geometry(), QRect(0, -1, 196, 92));
    QVERIFY(qAbs(m_caption->geometry().center().x() - m_button->rect().center().x()) <= 1);
    QVERIFY(qAbs(m_caption->geometry().center().y() - m_button->rect().center().y()) <= 1);
}

void TestQuilButton::startsInNormalLook()
{
    QuilButton button;
    auto* caption = button.findChild<QLabel*>(QStringLiteral("LLLCaption"));
    auto* image = button.findChild<QLabel*>(QStringLiteral("Image1"));
    QCOMPARE(caption->text(), QStringLiteral("Caption"));
    QCOMPARE(textColour(caption), Yellow);
    QCOMPARE(caption->frameShape(), QFrame::NoFrame);
    QCOMPARE(caption->font().family(), rovanta::ArabicFont);
    QVERIFY(caption->font().bold());
    QCOMPARE(caption->font().pointSizeF(), 12.0);
    // A default button takes the design size, 3345 × 1335 twips.
    QCOMPARE(button.size(), QuilButton::twipsToPixels(3345, 1335));
    // The button face comes from the program's resources.
    QVERIFY(!image->pixmap().isNull());
    QVERIFY(image->hasScaledContents());
}

void TestQuilButton::hoverColours()
{
    // MouseMove is emitted for every move over the control, the picture included, not only on
    // entering.
    QSignalSpy moves(m_button, &QuilButton::MouseMove);

    QTest::mouseMove(window(), onCaption());
    QCOMPARE(textColour(m_caption), Green);
    QCOMPARE(moves.count(), 1);

    QTest::mouseMove(window(), onCaption() + QPoint(1, 0));
    QCOMPARE(textColour(m_caption), Green);
    QCOMPARE(moves.count(), 2);

    QTest::mouseMove(window(), onPicture());
    QCOMPARE(textColour(m_caption), Yellow);
    QCOMPARE(moves.count(), 3);

    // Leaving the control straight from the caption keeps it green: there is no leave handling.
    QTest::mouseMove(window(), onCaption());
    QTest::mouseMove(window(), QPoint(480, 180));
    QCOMPARE(textColour(m_caption), Green);
}

void TestQuilButton::releaseRaisesClick_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestQuilButton::releaseRaisesClick()
{
    QFETCH(Qt::MouseButton, button);
    int clicks = 0;
    QColor colourAtClick;
    // Starts at Box so that a handler that never ran cannot pass the NoFrame check.
    QFrame::Shape frameAtClick = QFrame::Box;
    connect(m_button, &QuilButton::Click, this, [&] {
        ++clicks;
        colourAtClick = textColour(m_caption);
        frameAtClick = m_caption->frameShape();
    });

    QTest::mouseMove(window(), onCaption());
    QTest::mousePress(window(), button, {}, onCaption());
    // A press draws a box around the caption but does not click yet.
    QCOMPARE(m_caption->frameShape(), QFrame::Box);
    QCOMPARE(clicks, 0);

    QTest::mouseRelease(window(), button, {}, onCaption());
    QCOMPARE(clicks, 1);
    // The handler already sees the released look.
    QCOMPARE(colourAtClick, Yellow);
    QCOMPARE(frameAtClick, QFrame::NoFrame);
    QCOMPARE(textColour(m_caption), Yellow);
    QCOMPARE(m_caption->frameShape(), QFrame::NoFrame);
}

void TestQuilButton::releaseOffTheControlStillClicks()
{
    QSignalSpy clicks(m_button, &QuilButton::Click);
    QTest::mousePress(window(), Qt::LeftButton, {}, onCaption());
    // The caption keeps the mouse after the press, so a release far outside still reaches it and
    // clicks.
    QTest::mouseMove(window(), QPoint(480, 180));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(480, 180));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(textColour(m_caption), Yellow);
    QCOMPARE(m_caption->frameShape(), QFrame::NoFrame);
}

void TestQuilButton::clickWhileTheHandlerRunsIsIgnored()
{
    int runs = 0;
    int depth = 0;
    int deepest = 0;
    // depth counts nested runs of the handler and deepest keeps the most seen at once; it would
    // reach 2 if the posted click were handled inside the first.
    connect(m_button, &QuilButton::Click, this, [&] {
        ++runs;
        deepest = qMax(deepest, ++depth);
        if (runs == 1) {
            // A second click reaches the caption while the command waits and lets events through.
            const QPointF at = m_caption->rect().center();
            const QPointF global = m_caption->mapToGlobal(at);
            QCoreApplication::postEvent(
                m_caption,
                new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                m_caption,
                new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            // Delivers the posted press and release while the first Click is still running.
            QCoreApplication::processEvents();
        }
        --depth;
    });

    QTest::mouseClick(window(), Qt::LeftButton, {}, onCaption());
    QCOMPARE(runs, 1);
    QCOMPARE(deepest, 1);
    // The ignored click still leaves the button looking released.
    QCOMPARE(m_caption->frameShape(), QFrame::NoFrame);

    // A later click runs the handler again, so the guard is lifted once the handler returns.
    QTest::mouseClick(window(), Qt::LeftButton, {}, onCaption());
    QCOMPARE(runs, 2);
    QCOMPARE(deepest, 1);
}

void TestQuilButton::pictureIsNoClickTarget()
{
    QSignalSpy clicks(m_button, &QuilButton::Click);
    QTest::mouseClick(window(), Qt::LeftButton, {}, onPicture());
    QCOMPARE(m_caption->frameShape(), QFrame::NoFrame);

    // A press on the picture keeps the mouse even when it is let go over the caption.
    QTest::mousePress(window(), Qt::LeftButton, {}, onPicture());
    // A press on the picture draws no box on the caption.
    QCOMPARE(m_caption->frameShape(), QFrame::NoFrame);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, onCaption());
    QCOMPARE(clicks.count(), 0);
}

void TestQuilButton::keysRaiseNothing()
{
    QSignalSpy clicks(m_button, &QuilButton::Click);
    // Neither widget takes focus; keys sent straight to them and to the host still raise nothing.
    QCOMPARE(m_button->focusPolicy(), Qt::NoFocus);
    QCOMPARE(m_caption->focusPolicy(), Qt::NoFocus);
    for (const auto key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter }) {
        QTest::keyClick(m_button, key);
        QTest::keyClick(m_caption, key);
        QTest::keyClick(m_host.get(), key);
    }
    QCOMPARE(clicks.count(), 0);
}

void TestQuilButton::properties()
{
    QSignalSpy changed(m_button, &QuilButton::propertyChanged);
    const QPoint captionPlace = m_caption->pos();
    const int captionWidth = m_caption->width();

    // setProperty returns true only for a declared Qt property, so this also checks Caption is
    // one.
    QVERIFY(m_button->setProperty("Caption", QStringLiteral("Send To Rovanta")));
    QCOMPARE(m_caption->text(), QStringLiteral("Send To Rovanta"));
    QCOMPARE(m_button->property("Caption").toString(), QStringLiteral("Send To Rovanta"));
    // The label fits its new text at once but keeps its place until the next resize.
    QVERIFY(m_caption->width() > captionWidth);
    QCOMPARE(m_caption->pos(), captionPlace);

    QVERIFY(m_button->setProperty("ButtonFontSize", 14.5f));
    QCOMPARE(m_caption->font().pointSizeF(), 14.5);
    QCOMPARE(m_button->property("ButtonFontSize").toFloat(), 14.5f);

    // propertyChanged fires once per set, with the property name as its first argument.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Caption"));
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("ButtonFontSize"));
}

void TestQuilButton::propertyBag()
{
    m_button->setCaption(QStringLiteral("DIC SPACE"));
    m_button->setButtonFontSize(10);
    // Each value is stored under its property name, and readProperties takes them back into
    // another button.
    const QVariantMap saved = m_button->writeProperties();
    QCOMPARE(saved.value(QStringLiteral("Caption")).toString(), QStringLiteral("DIC SPACE"));
    QCOMPARE(saved.value(QStringLiteral("ButtonFontSize")).toFloat(), 10.f);

    QuilButton loaded;
    loaded.readProperties(saved);
    QCOMPARE(loaded.caption(), QStringLiteral("DIC SPACE"));
    QCOMPARE(loaded.buttonFontSize(), 10.f);

    // Absent names keep what the label has.
    QuilButton fresh;
    fresh.readProperties({});
    QCOMPARE(fresh.caption(), QStringLiteral("Caption"));
    // The defaults are the caption "Caption" and size 12.
    QCOMPARE(fresh.buttonFontSize(), 12.f);
    // A map holding one name changes just that property.
    fresh.readProperties({ { QStringLiteral("ButtonFontSize"), 9.0 } });
    QCOMPARE(fresh.caption(), QStringLiteral("Caption"));
    QCOMPARE(fresh.buttonFontSize(), 9.f);
}

QTEST_MAIN(TestQuilButton)
#include "TestQuilButton.moc"
