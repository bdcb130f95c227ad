#pragma once

#include <QPointer>

namespace platform {

// The one window of a class, reached by the class's name: built on first use and
// forgotten once its close has finished, so that the next use builds a fresh one.
// The window calls forget() at the end of an accepted close; until then it is still
// given to code that runs during its close.
template <class Window> class ImplicitInstance
{
public:
    static Window* get()
    {
        if (!s_window)
            s_window = new Window;
        return s_window;
    }

    // The open or closing window, or null; never builds one.
    static Window* existing() { return s_window; }

    static void forget(const Window* window)
    {
        if (s_window == window)
            s_window.clear();
    }

private:
    static inline QPointer<Window> s_window;
};

} // namespace platform
