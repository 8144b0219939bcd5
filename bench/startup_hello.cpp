#include "app/QuitAfterFirstPaint.h"

#include <QApplication>
#include <QLabel>

// The classic first Qt Widgets program: one window with a line of text. Unlike an empty window it
// pays for the font database, as every program that shows text does.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello, world"));
    new rovanta::QuitAfterFirstPaint(&window);
    window.show();
    return app.exec();
}
