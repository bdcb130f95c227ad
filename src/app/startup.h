#pragma once

#include <memory>

class App;

// Brings the application up before its event loop runs: the file type it declares,
// the application object with its menu bar, and the main window, built hidden.
std::unique_ptr<App> Startup(int& argc, char** argv);
