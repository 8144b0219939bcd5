/*
 * Shows one empty QWidget with QuitAfterFirstPaint attached, with no text to draw.
 */
#include "app/QuitAfterFirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    new rovanta::QuitAfterFirstPaint(&window);
    window.show();
    return app.exec();
}
