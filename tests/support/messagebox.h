#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <utility>

// Runs an action that may open modal message boxes, answers each one with OK and
// gives their texts in the order they appeared.
template <class Action> QStringList answerMessageBoxes(Action&& action)
{
    QStringList texts;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, &watcher, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts.append(box->text());
            box->accept();
        }
    });
    watcher.start();
    std::forward<Action>(action)();
    return texts;
}
