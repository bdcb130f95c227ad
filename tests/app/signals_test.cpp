#include "appfixture.h"
#include "capturedstderr.h"
#include "fakescripts.h"
#include "recordingscripts.h"
#include "scripting/processscriptingservice.h"
#include "scripting/scriptingservice.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>

// A quit that a termination signal or the desktop's session asks for: the same one quit,
// the settings saved, and no window waited on.
namespace {

using namespace std::chrono_literals;

struct SignalCase
{
    const char* name;
    int number;
};

void PrintTo(const SignalCase& row, std::ostream* out)
{
    *out << row.name;
}

class SignalQuit : public QuitTest, public ::testing::WithParamInterface<SignalCase>
{
};

TEST_P(SignalQuit, SavesAndEndsWithZero)
{
    const int number = GetParam().number;
    EXPECT_EXIT(runAndQuitBy([number] {
                    failUnlessQuitWithin(10s, 7);
                    Window1::instance()->EditField1()->setText(QStringLiteral("42"));
                    std::raise(number);
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(written().contains("\r42\r0.25\r3\r")) << written().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalQuit,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP},
                                           SignalCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return info.param.name; });

// A quit while 作成 waits for a script that never ends: the script is ended, nothing more runs,
// no box comes, the settings are saved and the run ends with 0, all within 5 s.
struct QuitDuringCreateCase
{
    const char* name;
    void (*quit)();
};

void PrintTo(const QuitDuringCreateCase& row, std::ostream* out)
{
    *out << row.name;
}

class QuitDuringCreate : public QuitTest, public ::testing::WithParamInterface<QuitDuringCreateCase>
{
};

// Counts the message boxes shown, also one whose loop a quit ends at once.
class ShownBoxes : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            ++count;
        return false;
    }
};

TEST_P(QuitDuringCreate, EndsTheScriptSavesAndEndsWithZero)
{
    const auto quit = GetParam().quit;
    EXPECT_EXIT(
        {
            // The run never returns, so what its handlers share lives here.
            std::optional<std::chrono::steady_clock::time_point> quitAt;
            QString log;
            const CapturedStandardError said;
            ShownBoxes boxes;
            // The application's own service and time limit, on the fake scripts.
            scripting::ProcessScriptingService scripts(QStringLiteral(FAKE_SCRIPT_DIR));
            const scripting::ScopedService installed(scripts);
            runAndQuitBy(
                [&] {
                    failUnlessQuitWithin(10s, 7);
                    qApp->installEventFilter(&boxes);
                    log = QDir(qEnvironmentVariable("TESSALINE_TEST_CONFIG"))
                              .filePath(QStringLiteral("scripts.log"));
                    qputenv("FAKE_SCRIPT_LOG", QFile::encodeName(log));
                    qputenv("FAKE_SCRIPT_WAIT", "makeline");
                    qputenv("FAKE_SCRIPT_OUTPUT", "40,30,140,180");
                    auto* poll = new QTimer(App::instance());
                    QObject::connect(poll, &QTimer::timeout, poll, [poll, &log, &quitAt, quit] {
                        if (startedScripts(log).size() == 2) {
                            poll->stop();
                            quitAt = std::chrono::steady_clock::now();
                            quit();
                        }
                    });
                    poll->start(5);
                    Window1::instance()->EditField1()->setText(QStringLiteral("42"));
                    QTest::mouseClick(Window1::instance()->PushButton1(), Qt::LeftButton);
                },
                [&](const QStringList& texts) {
                    const std::vector<StartedScript> started = startedScripts(log);
                    QStringList names;
                    bool gone = true;
                    for (const StartedScript& script : started) {
                        names.append(script.name);
                        gone = gone && processGone(script.pid);
                    }
                    // Said once, on standard error; activate is never started.
                    return texts.isEmpty() && boxes.count == 0 && quitAt &&
                           std::chrono::steady_clock::now() - *quitAt < 5s && gone &&
                           names == QStringList{"boxserch", "makeline"} &&
                           said.lines() ==
                               QStringList{"tessaline: script makeline failed: ended as the "
                                           "application quits"};
                });
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(written().contains("\r42\r0.25\r3\r")) << written().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Quits, QuitDuringCreate,
    ::testing::Values(QuitDuringCreateCase{"SIGTERM", [] { std::raise(SIGTERM); }},
                      QuitDuringCreateCase{"SessionQuit", [] { QCoreApplication::quit(); }}),
    [](const auto& info) { return info.param.name; });

// A quit signal while one of our boxes waits for an answer closes it, and the quit goes on.
struct BoxCase
{
    const char* name;
    void (*before)();
    void (*road)();
    bool saves;
};

void PrintTo(const BoxCase& row, std::ostream* out)
{
    *out << row.name;
}

class SignalWhileABoxIsUp : public QuitTest, public ::testing::WithParamInterface<BoxCase>
{
};

// Runs the application with `before` done, takes `road` once it runs, and answers the first
// message box with SIGTERM alone; exits with the run's status, 8 when no box came, 9 when the
// run ended later than 5 s after the signal.
[[noreturn]] void signalOnceABoxShows(const BoxCase& box)
{
    failUnlessQuitWithin(10s, 7);
    std::optional<std::chrono::steady_clock::time_point> signalled;
    auto* watcher = new QTimer(App::instance());
    QObject::connect(watcher, &QTimer::timeout, watcher, [&signalled] {
        if (!signalled && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            signalled = std::chrono::steady_clock::now();
            std::raise(SIGTERM);
        }
    });
    watcher->start(5);
    box.before();
    QTimer::singleShot(0, App::instance(), box.road);
    const int status = App::instance()->run();
    if (!signalled)
        std::exit(8);
    if (std::chrono::steady_clock::now() - *signalled > 5s)
        std::exit(9);
    if (Window1::existing() && Window1::existing()->isVisible())
        std::exit(3);
    std::exit(status);
}

TEST_P(SignalWhileABoxIsUp, ClosesItAndTheQuitGoesOn)
{
    EXPECT_EXIT(signalOnceABoxShows(GetParam()), ::testing::ExitedWithCode(0), "");
    if (GetParam().saves) {
        EXPECT_TRUE(written().contains("\r42\r0.25\r3\r")) << written().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SignalWhileABoxIsUp,
    ::testing::Values(BoxCase{"FailedReadAtStart", makeSavingFail, [] {}, false},
                      BoxCase{"FailedSaveAtQuit", [] {},
                              [] {
                                  makeSavingFail();
                                  Window1::instance()->FileQuit()->trigger();
                              },
                              false},
                      BoxCase{"CreateFailure", [] {},
                              [] {
                                  static RecordingScripts scripts;
                                  scripts.answer([](const RecordingScripts::Call&) {
                                      return QStringLiteral("1");
                                  });
                                  Window1::instance()->EditField1()->setText(QStringLiteral("42"));
                                  QTest::mouseClick(Window1::instance()->PushButton1(),
                                                    Qt::LeftButton);
                              },
                              true}),
    [](const auto& info) { return info.param.name; });

TEST_F(QuitTest, AFailedSaveOnASignalGoesToStandardErrorAlone)
{
    // runAndQuitBy fails the child for any message box.
    EXPECT_EXIT(runAndQuitBy([] {
                    failUnlessQuitWithin(10s, 7);
                    makeSavingFail();
                    std::raise(SIGTERM);
                }),
                ::testing::ExitedWithCode(0), "tessaline: .*InDesign Tessaline\\.prefe");
}

TEST_F(AppOpenTest, TheSessionsRequestToSaveWritesThePreferences)
{
    App::instance()->Event_Open();
    window->EditField3()->setText(QStringLiteral("7"));
    // The platform's own session manager, as the desktop's request reaches it.
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    emit qApp->commitDataRequest(*manager);

    QFile file(preferencesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\r15\r0.25\r7\r"));
    EXPECT_TRUE(window->isVisible()) << "saving is all it does";
}

} // namespace
