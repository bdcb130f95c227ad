#pragma once

#include "platform/application.h"

#include <QString>

// The application object: restores the main window and its settings from the
// preferences file when the application opens, and saves them when it quits.
class App : public platform::Application
{
    Q_OBJECT
public:
    App(int& argc, char** argv);
    ~App() override;

    // The one application object, for as long as the run lasts.
    static App* instance();

    void Event_Close() override;
    void Event_Open();
    void Constructor();

    // Fires the application's Open event, then runs the event loop until the quit;
    // gives the exit status.
    int run();

    QString preferencesFile() const { return inifolder; }

protected:
    // The preferences file; empty until Event_Open has located it.
    QString inifolder;
};
