// The floor of the whole-process comparison: a black, frameless, maximized window with a
// 250 ms timer that does nothing, so what glyfon costs above it is the cost of its picture.
#include <QApplication>
#include <QPalette>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Glyfon floor"));
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    QTimer tick;
    long ticks = 0;
    tick.callOnTimeout([&ticks] { ++ticks; });
    tick.start(250);
    window.showMaximized();
    return QApplication::exec();
}
