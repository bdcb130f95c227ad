#include "appfixture.h"
#include "recordingscripts.h"
#include "scripting/scriptingservice.h"

#include <QPushButton>
#include <QSessionManager>

#include <csignal>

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

TEST_F(QuitTest, ASignalWhileCreateDrawsLetsItFinishFirst)
{
    static int drawn = 0;
    EXPECT_EXIT(runAndQuitBy(
                    [] {
                        failUnlessQuitWithin(10s, 7);
                        static RecordingScripts scripts;
                        scripts.answer([](const RecordingScripts::Call& call) {
                            if (call.script == scripting::ScriptNumber::boxserch)
                                return QStringLiteral("40,30,140,180");
                            // The signal comes with the first line of the marks.
                            if (call.script == scripting::ScriptNumber::makeline && drawn++ == 0)
                                std::raise(SIGTERM);
                            return QStringLiteral("0");
                        });
                        QTest::mouseClick(Window1::instance()->PushButton1(), Qt::LeftButton);
                    },
                    // Four corners, each with marks at the frame's edge and at the trim.
                    [](const QStringList& texts) { return texts.isEmpty() && drawn == 16; }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_NE(written(), QByteArray("(no file)"));
}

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
