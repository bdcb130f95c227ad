// The yardstick for start-up time and memory: the least a Qt Widgets program does to show a
// window.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    // About the main window's size, so both send as many pixels for their first frame.
    window.resize(338, 123);
    window.show();
    return app.exec();
}
