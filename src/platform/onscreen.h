#pragma once

#include <functional>

class QWidget;

namespace platform {

// Runs `action` from the event loop once the shown top-level `window` has first been
// drawn on screen, so that whatever it shows comes after the window, never before it.
// Nothing runs when the window goes away first.
void whenOnScreen(QWidget* window, std::function<void()> action);

} // namespace platform
