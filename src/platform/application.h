#pragma once

#include <QApplication>
#include <QList>
#include <QMenu>
#include <QPointer>

namespace platform {

// The application object as our handlers see it: version numbers, the menus every
// window shows, and the one quit. However a quit starts (the main window's close
// box, the Quit item, the desktop asking the application to quit), it runs
// Event_Close once, closes the windows and ends the event loop; every later quit
// request changes nothing.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // The running application object, or null when it is not one of ours.
    static Application* instance();

    // From the application's version text "major.minor.bug".
    int majorVersion() const;
    int minorVersion() const;
    int bugVersion() const;

    // The application's menu bar; a window shows it by taking the same menus.
    void setApplicationMenus(const QList<QMenu*>& menus);
    QList<QMenu*> applicationMenus() const;

    void requestQuit(int exitCode);
    bool isQuitting() const { return m_quitting; }

protected:
    virtual void Event_Close() {}
    bool event(QEvent* event) override;

private:
    int versionPart(qsizetype index) const;

    QList<QPointer<QMenu>> m_menus;
    bool m_quitting = false;
};

} // namespace platform
