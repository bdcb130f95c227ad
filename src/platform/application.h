#pragma once

#include <QApplication>
#include <QList>
#include <QMenu>
#include <QPointer>

#include <memory>

namespace platform {

class QuitSignals;

// The application object as our handlers see it: version numbers, the menus every
// window shows, and the one quit. However a quit starts (the main window's close
// box, the Quit item, the desktop asking the application to quit, a termination
// signal), it runs Event_Close once, closes the windows and ends the event loop;
// every later quit request changes nothing, but for an unattended one, which ends a
// box still up. A quit that nobody at the screen asked for (a signal, the desktop's
// session) is unattended: it must not wait on a window. Any event loop running when
// the quit comes returns, also one inside a handler (a box, a script being waited for).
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

    enum class Asker { User, Unattended };
    void requestQuit(int exitCode, Asker asker = Asker::User);
    bool isQuitting() const { return m_quitting; }
    bool isQuitUnattended() const { return m_unattended; }

    // From here on SIGTERM, SIGHUP and SIGINT end in an unattended quit, once the event
    // loop is free to take them.
    void quitOnSignals();

protected:
    virtual void Event_Close() {}
    bool event(QEvent* event) override;

private:
    int versionPart(qsizetype index) const;

    QList<QPointer<QMenu>> m_menus;
    bool m_quitting = false;
    bool m_unattended = false;
    std::unique_ptr<QuitSignals> m_signals;
};

} // namespace platform
