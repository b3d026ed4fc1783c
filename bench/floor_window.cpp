// The start-up floor: a bare frameless 400 x 500 window that says "shown" on
// stderr at its first paint, as the player does for bench_startup.
#include "platform/firstpaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.move(394, 222);
    window.setFixedSize(400, 500);
    window.installEventFilter(new FirstPaintReporter(&window));
    window.show();
    return app.exec();
}
