#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QMenu;

// The application's one menu bar: File with Quit, Edit with the standard text
// commands. It owns the menus, and the application object owns it; each window shows
// the same menus in a bar of its own, since on this desktop a menu bar lives in a window.
class MenuBar1 : public QObject
{
    Q_OBJECT
public:
    // The one instance, built on first use as a child of the application object.
    static MenuBar1* instance();
    // Ends the instance while the application object still stands; for its destructor.
    static void release();
    ~MenuBar1() override;

    void Constructor();
    void Untitled1();
    void Untitled2();

    QList<QMenu*> menus() const { return m_menus; }

private:
    explicit MenuBar1(QObject* owner);

    QMenu* addMenu(const char* name, const QString& text);
    QAction* addItem(const char* menuName, const char* name, const QString& text,
                     const QKeySequence& shortcut);
    QMenu* findMenu(const char* name) const;

    QList<QMenu*> m_menus;
};
