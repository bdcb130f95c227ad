#pragma once

#include "platform/exceptions.h"

#include <QString>
#include <QWidget>

namespace platform {

// A window's control found by its name; null when the window holds no control of
// that name and kind. Callers that need the control go through require().
template <class Control> Control* control(const QWidget* window, const char* name)
{
    if (!window)
        throw NilObjectException(std::string("no window to look up ") + name);
    return window->findChild<Control*>(QString::fromLatin1(name));
}

template <class T> T& require(T* object, const char* what)
{
    if (!object)
        throw NilObjectException(std::string(what) + " is absent");
    return *object;
}

} // namespace platform
