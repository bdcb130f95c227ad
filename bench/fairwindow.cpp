// The fair yardstick for start-up time and memory: a window like the main window, the same
// size, the same kinds and number of controls with the same Japanese labels and text sizes,
// and the same menu bar, built straight with Qt. No preferences, no network, no scripts: what
// the application costs beyond this is what it does of its own.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Creates the control as a child of the content widget, so the window owns and deletes it. Its
// text size is set in pixels, with 10 as the default. Its place and size are fixed by the
// rectangle given, since no layout arranges the controls.
template <class Control> Control* add(QWidget* content, const QRect& geometry, int textSize = 10)
{
    auto* control = new Control(content);
    QFont font = control->font();
    font.setPixelSize(textSize);
    control->setFont(font);
    control->setGeometry(geometry);
    return control;
}

void label(QWidget* content, const QRect& geometry, const QString& text)
{
    add<QLabel>(content, geometry)->setText(text);
}

void field(QWidget* content, const QRect& geometry, const QString& text)
{
    add<QLineEdit>(content, geometry)->setText(text);
}

// The default, an empty key sequence, leaves the item with no shortcut, as for クリア.
void item(QMenu* menu, const QString& text, const QKeySequence& shortcut = {})
{
    menu->addAction(text)->setShortcut(shortcut);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;

    // The bar is made with the window as its parent, and setMenuBar below puts it in the window's
    // menu bar place.
    auto* menuBar = new QMenuBar(&window);
    QMenu* file = menuBar->addMenu(QStringLiteral("ファイル"));
    item(file, QStringLiteral("終了"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* edit = menuBar->addMenu(QStringLiteral("編集"));
    item(edit, QStringLiteral("取り消し"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->addSeparator();
    item(edit, QStringLiteral("カット"), QKeySequence(Qt::CTRL | Qt::Key_X));
    item(edit, QStringLiteral("コピー"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(edit, QStringLiteral("ペースト"), QKeySequence(Qt::CTRL | Qt::Key_V));
    item(edit, QStringLiteral("クリア"));
    window.setMenuBar(menuBar);

    auto* content = new QWidget(&window);
    // The content keeps exactly 338 by 104 pixels, so every rectangle below falls inside it.
    content->setFixedSize(338, 104);
    window.setCentralWidget(content);
    // With a fixed size constraint on the main window's own layout, the window takes the size of
    // the menu bar plus the content and cannot be resized.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    window.setWindowTitle(QStringLiteral("InDesign Tessaline"));
    // CustomizeWindowHint with only the title and close hints asks for a title bar without
    // minimise or maximise buttons.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);

    label(content, {8, 14, 50, 20}, QStringLiteral("トンボ長："));
    field(content, {62, 12, 50, 20}, QStringLiteral("15"));
    label(content, {115, 14, 25, 20}, QStringLiteral("mm"));
    label(content, {8, 40, 50, 20}, QStringLiteral("トンボ幅："));
    field(content, {62, 38, 50, 20}, QStringLiteral("0.25"));
    label(content, {115, 40, 25, 20}, QStringLiteral("pt"));
    auto* colour = add<QComboBox>(content, {199, 12, 123, 20});
    colour->addItems({QStringLiteral("レジストレーション"), QStringLiteral("墨"),
                      QStringLiteral("シアン"), QStringLiteral("マゼンタ"),
                      QStringLiteral("イエロー")});
    label(content, {148, 14, 50, 20}, QStringLiteral("トンボ色："));
    label(content, {148, 40, 80, 20}, QStringLiteral("センタートンボ："));
    add<QRadioButton>(content, {230, 38, 30, 20})->setText(QStringLiteral("有"));
    // Both radio buttons share the same parent, so they exclude each other. Checking 無 starts the
    // centre marks off.
    auto* off = add<QRadioButton>(content, {281, 38, 30, 20});
    off->setText(QStringLiteral("無"));
    off->setChecked(true);
    // The Create button is the only control whose text size is 12 pixels rather than the default
    // 10.
    add<QPushButton>(content, {249, 64, 69, 30}, 12)->setText(QStringLiteral("作成"));
    label(content, {8, 66, 50, 20}, QStringLiteral("塗足し幅："));
    field(content, {62, 64, 50, 20}, QStringLiteral("3"));
    label(content, {115, 66, 25, 20}, QStringLiteral("mm"));

    window.show();
    return app.exec();
}
