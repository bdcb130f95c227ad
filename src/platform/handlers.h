#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// Qt cannot carry an exception through its event loop, so every place where the
// event loop calls into our handlers goes through runHandler: an exception that no
// handler caught ends here, is shown to the user and the application goes on.
namespace platform {

// A modal message box over `parent` (the active window when null); returns once the
// user has dismissed it.
void showError(const QString& text, QWidget* parent = nullptr);

void reportUncaught(const QString& what);

template <class Handler> void runHandler(Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        reportUncaught(QString::fromUtf8(e.what()));
    } catch (...) {
        reportUncaught(QString());
    }
}

} // namespace platform
