#pragma once

#include "app/app.h"
#include "messagebox.h"
#include "ui/window1.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <type_traits>

// Each test opens the application on a preferences folder of its own.
class AppOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A child running a quit test works in its parent's folder.
        configPath = qEnvironmentVariable("TESSALINE_TEST_CONFIG");
        if (configPath.isEmpty()) {
            config.emplace();
            ASSERT_TRUE(config->isValid());
            configPath = config->path();
        }
        qputenv("XDG_CONFIG_HOME", configPath.toUtf8());
        qputenv("TESSALINE_TEST_CONFIG", configPath.toUtf8());
        // Each test opens on a fresh main window, as a start does.
        if (Window1* earlier = Window1::existing(); earlier && earlier->isVisible())
            closeAnsweringBoxes(earlier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = Window1::instance();
    }

    // Closing the window quits once in this process; that first quit saves into
    // this test's folder, which goes with it.
    void TearDown() override
    {
        if (Window1* open = Window1::existing())
            closeAnsweringBoxes(open);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("TESSALINE_TEST_CONFIG");
    }

    static void closeAnsweringBoxes(Window1* open)
    {
        const MessageBoxes boxes;
        open->close();
    }

    QString preferencesPath() const
    {
        return QDir(configPath).filePath(QStringLiteral("InDesign Tessaline.prefe"));
    }

    void writePreferences(const QByteArray& bytes)
    {
        QFile file(preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QStringList fields() const
    {
        return {window->EditField1()->text(), window->EditField2()->text(),
                window->EditField3()->text()};
    }

    std::optional<QTemporaryDir> config;
    QString configPath;
    Window1* window = nullptr;
};

// Quitting ends the process, so each road runs in a child of its own; the parent
// reads the file the child left.
class QuitTest : public AppOpenTest
{
protected:
    QByteArray written() const
    {
        QFile file(preferencesPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
    }
};

inline const QString CannotSave = QStringLiteral("設定ファイルを保存できませんでした。");

// In a quit test's child: a folder of the file's name in its place makes the save fail,
// for root too.
inline void makeSavingFail()
{
    const QString folder = qEnvironmentVariable("TESSALINE_TEST_CONFIG");
    if (!QDir(folder).mkdir(QStringLiteral("InDesign Tessaline.prefe")))
        std::exit(5);
}

// In a quit test's child: ends it with `status` should the quit not have come by then.
inline void failUnlessQuitWithin(std::chrono::milliseconds within, int status)
{
    QTimer::singleShot(within, App::instance(), [status] { std::exit(status); });
}

// Runs the application as a user starts it, does `road` once it runs, answers every
// message box, and exits with the run's status; 3 when a main window outlived the
// quit, 4 when `check` does not accept the message boxes' texts afterwards.
template <class Road, class Check> [[noreturn]] void runAndQuitBy(Road road, Check check)
{
    const MessageBoxes boxes;
    // A road may watch the boxes answered so far, to wait for one before it quits.
    if constexpr (std::is_invocable_v<Road, const MessageBoxes&>)
        QTimer::singleShot(0, App::instance(), [road, &boxes] { road(boxes); });
    else
        QTimer::singleShot(0, App::instance(), road);
    const int status = App::instance()->run();
    // Every later quit request changes nothing.
    App::instance()->requestQuit(1);
    if (Window1::existing() && Window1::existing()->isVisible())
        std::exit(3);
    std::exit(status != 0 ? status : check(boxes.texts) ? 0 : 4);
}

// As above, where no message box may come.
template <class Road> [[noreturn]] void runAndQuitBy(Road road)
{
    runAndQuitBy(road, [](const QStringList& texts) { return texts.isEmpty(); });
}
