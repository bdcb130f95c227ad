#include "app/menubar1.h"

#include "platform/application.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <functional>

namespace {

// The edit commands act on the text field that has the keyboard focus.
template <class Command> void onFocusedField(Command command)
{
    if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        std::invoke(command, field);
}

} // namespace

namespace {

// Only a reference: the application object owns the instance, so that nothing is left
// to destroy after it, not even when the process ends through exit() without returning
// from main (as Qt does when the display goes away).
QPointer<MenuBar1>& theMenuBar()
{
    static QPointer<MenuBar1> menuBar;
    return menuBar;
}

} // namespace

MenuBar1* MenuBar1::instance()
{
    QPointer<MenuBar1>& menuBar = theMenuBar();
    if (!menuBar) {
        menuBar = new MenuBar1(QCoreApplication::instance());
        menuBar->Constructor();
    }
    return menuBar;
}

void MenuBar1::release()
{
    delete theMenuBar().data();
}

MenuBar1::MenuBar1(QObject* owner) : QObject(owner) {}

MenuBar1::~MenuBar1()
{
    qDeleteAll(m_menus);
}

void MenuBar1::Constructor()
{
    Untitled1();
    Untitled2();
}

void MenuBar1::Untitled1()
{
    addMenu("FileMenu", QStringLiteral("ファイル"));
    QAction* quit =
        addItem("FileMenu", "FileQuit", QStringLiteral("終了"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Queued: the quit closes windows, which must not happen inside the menu's own handling.
    connect(
        quit, &QAction::triggered, this,
        [] {
            if (auto* app = platform::Application::instance())
                app->requestQuit(0);
            else
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void MenuBar1::Untitled2()
{
    addMenu("EditMenu", QStringLiteral("編集"));
    QAction* undo = addItem("EditMenu", "EditUndo", QStringLiteral("取り消し"),
                            QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* separator = addItem("EditMenu", "UntitledMenu0", QString(), QKeySequence());
    separator->setSeparator(true);
    QAction* cut = addItem("EditMenu", "EditCut", QStringLiteral("カット"),
                           QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction* copy = addItem("EditMenu", "EditCopy", QStringLiteral("コピー"),
                            QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* paste = addItem("EditMenu", "EditPaste", QStringLiteral("ペースト"),
                             QKeySequence(Qt::CTRL | Qt::Key_V));
    QAction* clear = addItem("EditMenu", "EditClear", QStringLiteral("クリア"), QKeySequence());

    connect(undo, &QAction::triggered, this, [] { onFocusedField(&QLineEdit::undo); });
    connect(cut, &QAction::triggered, this, [] { onFocusedField(&QLineEdit::cut); });
    connect(copy, &QAction::triggered, this, [] { onFocusedField(&QLineEdit::copy); });
    connect(paste, &QAction::triggered, this, [] { onFocusedField(&QLineEdit::paste); });
    // Clear removes the selection, as an undoable edit.
    connect(clear, &QAction::triggered, this,
            [] { onFocusedField([](QLineEdit* field) { field->insert(QString()); }); });
}

QMenu* MenuBar1::addMenu(const char* name, const QString& text)
{
    auto* menu = new QMenu(text);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    m_menus.append(menu);
    return menu;
}

QAction* MenuBar1::addItem(const char* menuName, const char* name, const QString& text,
                           const QKeySequence& shortcut)
{
    QMenu* menu = findMenu(menuName);
    auto* item = new QAction(text, menu);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    // Every window of the application shows these menus and takes their keys, the update
    // notice too; a modal message box still holds them off.
    item->setShortcutContext(Qt::ApplicationShortcut);
    menu->addAction(item);
    return item;
}

QMenu* MenuBar1::findMenu(const char* name) const
{
    for (QMenu* menu : m_menus) {
        if (menu->objectName() == QLatin1String(name))
            return menu;
    }
    return nullptr;
}
