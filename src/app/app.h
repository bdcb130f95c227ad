#pragma once

#include "platform/application.h"
#include "prefs/preferences.h"

#include <QString>

// The application object: restores the main window and its settings from the
// preferences file when the application opens, and saves them when it quits or the
// desktop's session asks it to. A file that cannot be read or written is told to the
// user, unless nobody is at the screen to answer (a quit by signal or by the session):
// then standard error alone says so.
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

    // Fires the application's Open event, then runs the event loop until the quit,
    // which a termination signal also asks for; gives the exit status.
    int run();

    QString preferencesFile() const { return inifolder; }

protected:
    // The preferences file; empty until Event_Open has located it.
    QString inifolder;

private:
    void commitData();
    // From the main window that is open or closing; no folder is nothing to save.
    bool savePreferences(prefs::PreferencesError* error);
    prefs::PreferencesRecord currentRecord() const;
};
