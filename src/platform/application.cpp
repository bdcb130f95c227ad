#include "platform/application.h"

#include "platform/handlers.h"
#include "platform/quitsignals.h"

#include <QEvent>
#include <QThread>

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Windows closing must not end the run behind our back: quitting is ours.
    setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

int Application::versionPart(qsizetype index) const
{
    const QStringList parts = applicationVersion().split(QLatin1Char('.'));
    return index < parts.size() ? parts.at(index).toInt() : 0;
}

int Application::majorVersion() const
{
    return versionPart(0);
}

int Application::minorVersion() const
{
    return versionPart(1);
}

int Application::bugVersion() const
{
    return versionPart(2);
}

void Application::setApplicationMenus(const QList<QMenu*>& menus)
{
    m_menus.clear();
    for (QMenu* menu : menus)
        m_menus.append(menu);
}

QList<QMenu*> Application::applicationMenus() const
{
    QList<QMenu*> menus;
    for (const QPointer<QMenu>& menu : m_menus) {
        if (menu)
            menus.append(menu);
    }
    return menus;
}

void Application::quitOnSignals()
{
    if (m_signals)
        return;
    m_signals = std::make_unique<QuitSignals>();
    connect(m_signals.get(), &QuitSignals::received, this,
            [this] { requestQuit(0, Asker::Unattended); });
}

void Application::requestQuit(int exitCode, Asker asker)
{
    if (m_quitting) {
        // A box of ours may still wait for an answer (the one telling of a failed save): a
        // signal or the session will give none, so every loop returns and the quit goes on.
        if (asker == Asker::Unattended) {
            m_unattended = true;
            if (QThread::currentThread()->loopLevel() > 0)
                exit(exitCode);
        }
        return;
    }
    m_quitting = true;
    m_unattended = asker == Asker::Unattended;
    runHandler([this] { Event_Close(); });
    closeAllWindows();
    // Without a running loop exit() would only make every later loop return at
    // once; run() sees isQuitting() instead.
    if (QThread::currentThread()->loopLevel() > 0)
        exit(exitCode);
}

bool Application::event(QEvent* event)
{
    // The desktop's own quit (its session ending, and QCoreApplication::quit) arrives as
    // this event; the Quit item asks in person.
    if (event->type() == QEvent::Quit) {
        requestQuit(0, Asker::Unattended);
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

} // namespace platform
