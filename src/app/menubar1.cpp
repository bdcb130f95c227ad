#include "app/menubar1.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include <functional>
#include <memory>

namespace {

// The edit commands act on the text field that has the keyboard focus.
template <class Command> void onFocusedField(Command command)
{
    if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        std::invoke(command, field);
}

} // namespace

namespace {

std::unique_ptr<MenuBar1>& theMenuBar()
{
    static std::unique_ptr<MenuBar1> menuBar;
    return menuBar;
}

} // namespace

MenuBar1* MenuBar1::instance()
{
    std::unique_ptr<MenuBar1>& menuBar = theMenuBar();
    if (!menuBar) {
        menuBar.reset(new MenuBar1);
        menuBar->Constructor();
    }
    return menuBar.get();
}

void MenuBar1::release()
{
    theMenuBar().reset();
}

MenuBar1::MenuBar1() = default;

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
        quit, &QAction::triggered, qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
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
