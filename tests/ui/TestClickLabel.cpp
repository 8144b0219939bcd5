/*
 * Checks that ClickLabel emits clicked exactly once, and only for a left press and release over
 * it. Every row presses at (10, 5). It then releases there or at x 500, with the left, right or
 * middle button.
 */
#include "ui/ClickLabel.h"

#include <QSignalSpy>
#include <QTest>

using rovanta::ClickLabel;

class TestClickLabel : public QObject
{
    Q_OBJECT

private slots:
    void clicks_data();
    void clicks();
};

void TestClickLabel::clicks_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");

    QTest::newRow("left, released over it") << Qt::LeftButton << QPoint(10, 5) << 1;
    QTest::newRow("left, released outside") << Qt::LeftButton << QPoint(500, 5) << 0;
    QTest::newRow("right") << Qt::RightButton << QPoint(10, 5) << 0;
    QTest::newRow("middle") << Qt::MiddleButton << QPoint(10, 5) << 0;
}

void TestClickLabel::clicks()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);

    ClickLabel label(QStringLiteral("news title"));
    // At 200 × 20, (10, 5) lies inside the label and (500, 5) lies outside it.
    label.resize(200, 20);
    QSignalSpy spy(&label, &ClickLabel::clicked);
    QTest::mousePress(&label, button, {}, QPoint(10, 5));
    QTest::mouseRelease(&label, button, {}, releaseAt);
    QCOMPARE(spy.count(), clicks);
}

QTEST_MAIN(TestClickLabel)
#include "TestClickLabel.moc"
