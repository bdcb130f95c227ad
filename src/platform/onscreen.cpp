#include "platform/onscreen.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// Lives on the window's handle, so that it goes with it.
class ExposeWatcher : public QObject
{
public:
    ExposeWatcher(QWindow* handle, std::function<void()> action)
        : QObject(handle), m_action(std::move(action))
    {
        if (handle->isExposed())
            fire();
        else
            handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            fire();
        }
        return false;
    }

private:
    // Queued: the expose is still being delivered, and the action may open a modal box.
    void fire()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                const std::function<void()> action = std::move(m_action);
                deleteLater();
                action();
            },
            Qt::QueuedConnection);
    }

    std::function<void()> m_action;
};

} // namespace

void whenOnScreen(QWidget* window, std::function<void()> action)
{
    if (QWindow* handle = window->windowHandle())
        new ExposeWatcher(handle, std::move(action));
}

} // namespace platform
