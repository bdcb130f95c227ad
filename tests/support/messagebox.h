#pragma once

#include "ui/window1.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <utility>

// While it lives, answers each modal message box with OK and keeps its text, and whether
// the main window was already on screen when it came.
class MessageBoxes
{
public:
    MessageBoxes()
    {
        m_watcher.setInterval(5);
        QObject::connect(&m_watcher, &QTimer::timeout, &m_watcher, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                const Window1* window = Window1::existing();
                overShownWindow.append(window && window->windowHandle() &&
                                       window->windowHandle()->isExposed());
                box->accept();
            }
        });
        m_watcher.start();
    }

    QStringList texts;
    QList<bool> overShownWindow;

private:
    QTimer m_watcher;
};

// Runs an action that may open modal message boxes, answers each one with OK and
// gives their texts in the order they appeared.
template <class Action> QStringList answerMessageBoxes(Action&& action)
{
    const MessageBoxes boxes;
    std::forward<Action>(action)();
    return boxes.texts;
}
