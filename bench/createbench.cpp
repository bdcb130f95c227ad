// Times the Create command against the bare cost of its child processes. Each round presses
// 作成 on the real main window, built as the application builds it, with the real scripts on a
// fresh copy of the sample document; then runs a do-nothing program as many times as the
// command runs scripts (boxserch once, makeline once a line), through QProcess in the same
// start-and-wait pattern as the scripting service. The two alternate which goes first.
//
// Usage: createbench ROUNDS SAMPLE_DOCUMENT WORK_FOLDER DO_NOTHING_PROGRAM
// Prints "create_ms MEDIAN MIN MAX" and "helpers_ms MEDIAN MIN MAX".

#include "app/app.h"
#include "app/startup.h"
#include "ui/window1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Lines drawn by one press with the default settings and centre marks on.
constexpr int LinesPerPress = 24;
constexpr int ScriptRunsPerPress = 1 + LinesPerPress;
constexpr int WarmUpRounds = 2;

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "createbench: %s\n", qPrintable(message));
    std::_Exit(1);
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Summary
{
    double median;
    double min;
    double max;
};

Summary summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void runDoNothing(const QString& program)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    process.start();
    if (!process.waitForStarted(-1))
        fail(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed").arg(program));
    process.readAllStandardOutput();
}

double timeDoNothing(const QString& program)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < ScriptRunsPerPress; ++i)
        runDoNothing(program);
    return milliseconds(timer);
}

double timeCreate(QPushButton& create, const QString& sample, const QString& document)
{
    QFile::remove(document);
    if (!QFile::copy(sample, document))
        fail(QStringLiteral("cannot copy %1 to %2").arg(sample, document));

    // The press runs no event loop of its own; only a message box would, and one would wait
    // for a click forever.
    QTimer messageGuard;
    messageGuard.setSingleShot(true);
    QObject::connect(&messageGuard, &QTimer::timeout, &messageGuard, [] {
        const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        fail(QStringLiteral("the Create command showed a message: %1")
                 .arg(box ? box->text() : QStringLiteral("(unknown)")));
    });
    messageGuard.start(0);

    QElapsedTimer timer;
    timer.start();
    create.click();
    const double elapsed = milliseconds(timer);
    messageGuard.stop();

    QFile drawn(document);
    if (!drawn.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1 back").arg(document));
    const qsizetype lines = drawn.readAll().count("<line ");
    if (lines != LinesPerPress)
        fail(QStringLiteral("expected %1 lines in the document, found %2")
                 .arg(LinesPerPress)
                 .arg(lines));
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: createbench ROUNDS SAMPLE_DOCUMENT WORK_FOLDER "
                             "DO_NOTHING_PROGRAM\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const QString sample = QString::fromLocal8Bit(argv[2]);
    const QString document =
        QDir(QString::fromLocal8Bit(argv[3])).filePath(QStringLiteral("create-bench.svg"));
    const QString doNothing = QString::fromLocal8Bit(argv[4]);
    if (rounds < 1)
        fail(QStringLiteral("ROUNDS must be at least 1"));
    qputenv("LAYOUT_DOCUMENT", QFile::encodeName(document));

    // Only the program's name goes to Qt: the arguments above are not Qt options.
    int qtArgc = 1;
    const std::unique_ptr<App> app = Startup(qtArgc, argv);
    Window1* window = Window1::instance();
    window->show();
    QApplication::processEvents();
    QPushButton* create = window->PushButton1();
    if (!create)
        fail(QStringLiteral("the main window has no PushButton1"));

    std::vector<double> createMs;
    std::vector<double> helpersMs;
    for (int round = 0; round < WarmUpRounds + rounds; ++round) {
        double pressed = 0;
        double helpers = 0;
        if (round % 2) {
            helpers = timeDoNothing(doNothing);
            pressed = timeCreate(*create, sample, document);
        } else {
            pressed = timeCreate(*create, sample, document);
            helpers = timeDoNothing(doNothing);
        }
        if (round >= WarmUpRounds) {
            createMs.push_back(pressed);
            helpersMs.push_back(helpers);
        }
    }

    const Summary c = summarise(createMs);
    const Summary h = summarise(helpersMs);
    std::printf("create_ms %.3f %.3f %.3f\n", c.median, c.min, c.max);
    std::printf("helpers_ms %.3f %.3f %.3f\n", h.median, h.min, h.max);
    return 0;
}
