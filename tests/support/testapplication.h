#pragma once

#include <QCoreApplication>

#include <memory>

// The application object the test binary runs on, made by the one test main() once the
// platform is chosen. Defined once per binary: by the library it links with the main
// (qt_test_main, app_test_main) or by a test that needs an application of its own.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);
