// Times the Create command against the bare cost of its child processes. Each round presses
// 作成 on the real main window, built as the application builds it, with the real scripts on a
// fresh copy of the sample document; then runs a do-nothing program as many times as the
// command runs scripts (boxserch once, makeline once a line), through QProcess in the same
// start-and-wait pattern as the scripting service. The two alternate which goes first.
//
// Usage: createbench ROUNDS SAMPLE_DOCUMENT WORK_FOLDER DO_NOTHING_PROGRAM
// Prints "create_ms MEDIAN MIN MAX" and "helpers_ms MEDIAN MIN MAX".
//
// With "sizes" first, it times 作成 on documents of 10 KB, 1 MB and 10 MB, made from the
// sample by adding frames, against the floor for a design that runs a program per line and
// keeps the document whole on disk: as many runs as 作成 draws lines of a program that copies
// the document to a temporary file beside it, syncs the copy and renames it over the document,
// started the way the scripting service starts scripts. For reference it also times the same
// copies made inside this process, which leaves out the program starts.
// Usage: createbench sizes ROUNDS SAMPLE_DOCUMENT WORK_FOLDER SYNC_COPY_PROGRAM
// Prints "size_create_ms BYTES MEDIAN MIN MAX", "size_floor_ms BYTES MEDIAN MIN MAX" and
// "size_copies_ms BYTES MEDIAN MIN MAX" for each size.

#include "app/app.h"
#include "app/startup.h"
#include "ui/window1.h"
#include "update/checktarget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

// Times measures side by side, taking turns at which goes first so that none always meets
// another's warm caches; the warm-up rounds are not kept.
std::vector<Summary> timeInTurns(int warmUp, int rounds,
                                 const std::vector<std::function<double()>>& measures)
{
    const std::size_t n = measures.size();
    std::vector<std::vector<double>> times(n);
    for (int round = 0; round < warmUp + rounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (k + std::size_t(round)) % n;
            const double elapsed = measures[which]();
            if (round >= warmUp)
                times[which].push_back(elapsed);
        }
    }
    std::vector<Summary> summaries;
    for (std::vector<double>& measured : times)
        summaries.push_back(summarise(std::move(measured)));
    return summaries;
}

// Without an environment the program inherits ours, as the scripts do.
void runDoNothing(const QString& program, const QProcessEnvironment& environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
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

    // A message box would wait for a click forever. The press runs the event loop while it
    // waits for each script, so the guard looks for one there.
    QTimer messageGuard;
    QObject::connect(&messageGuard, &QTimer::timeout, &messageGuard, [] {
        if (const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            fail(QStringLiteral("the Create command showed a message: %1").arg(box->text()));
    });
    messageGuard.start(5);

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

// --- 作成 against document size ------------------------------------------------------------

constexpr qint64 DocumentSizes[] = {10 * 1024, 1024 * 1024, 10 * 1024 * 1024};
constexpr int SizeWarmUpRounds = 1;

// The sample with small frames and captions added before its end until it is `size` bytes or
// a little more; the selected frame stays the sample's.
QByteArray documentOfSize(const QByteArray& sample, qint64 size)
{
    const qsizetype end = sample.lastIndexOf("</svg>");
    if (end < 0)
        fail(QStringLiteral("the sample has no </svg>"));
    QByteArray document = sample.left(end);
    for (int i = 0; document.size() + sample.size() - end < size; ++i) {
        const QByteArray x = QByteArray::number(i % 200);
        const QByteArray y = QByteArray::number(i / 200 % 290);
        document += "  <g><rect x=\"" + x + "\" y=\"" + y +
                    "\" width=\"1\" height=\"1\" fill=\"#eef2f7\"/>"
                    "<text x=\"" +
                    x + "\" y=\"" + y + "\" font-size=\"0.5\">n&#176;" + QByteArray::number(i) +
                    "</text></g>\n";
    }
    return document + sample.mid(end);
}

void writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// The floor: a program per line that replaces the document by a synced copy of itself.
double timeSyncCopies(const QString& program, const QString& source, const QString& folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("floor.svg"));
    QFile::remove(target);
    if (!QFile::copy(source, target))
        fail(QStringLiteral("cannot copy %1 to %2").arg(source, target));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LAYOUT_DOCUMENT"), target);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < LinesPerPress; ++i)
        runDoNothing(program, environment);
    return milliseconds(timer);
}

// The same copies inside this process: what keeping the document whole on disk costs without
// the program starts.
double timeCopies(const QString& source, const QString& folder)
{
    const std::string from = QFile::encodeName(source).toStdString();
    const std::string target = QFile::encodeName(QDir(folder).filePath("floor.svg")).toStdString();
    const std::string temporary = target + ".tmp";
    std::string buffer;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < LinesPerPress; ++i) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            fail(QStringLiteral("cannot open the floor's files"));
        const off_t size = ::lseek(in, 0, SEEK_END);
        buffer.resize(std::size_t(size));
        if (::pread(in, buffer.data(), buffer.size(), 0) != ssize_t(size) ||
            ::write(out, buffer.data(), buffer.size()) != ssize_t(size) || ::fsync(out) != 0 ||
            ::close(out) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
            fail(QStringLiteral("the floor's copy failed"));
        ::close(in);
    }
    return milliseconds(timer);
}

int runSizes(QPushButton& create, int rounds, const QString& sample, const QString& folder,
             const QString& document, const QString& syncCopy)
{
    QFile sampleFile(sample);
    if (!sampleFile.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(sample));
    const QByteArray sampleBytes = sampleFile.readAll();
    for (const qint64 size : DocumentSizes) {
        const QString source = QDir(folder).filePath(QStringLiteral("size-%1.svg").arg(size));
        const QByteArray bytes = documentOfSize(sampleBytes, size);
        writeWhole(source, bytes);
        const std::vector<Summary> summaries =
            timeInTurns(SizeWarmUpRounds, rounds,
                        {[&] { return timeCreate(create, source, document); },
                         [&] { return timeSyncCopies(syncCopy, source, folder); },
                         [&] { return timeCopies(source, folder); }});
        const char* names[] = {"size_create_ms", "size_floor_ms", "size_copies_ms"};
        for (std::size_t k = 0; k < summaries.size(); ++k)
            std::printf("%s %lld %.3f %.3f %.3f\n", names[k], static_cast<long long>(bytes.size()),
                        summaries[k].median, summaries[k].min, summaries[k].max);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // The size mode's arguments follow its word; its last is the synced-copy program.
    const bool sizes = argc == 6 && std::string(argv[1]) == "sizes";
    char** const arguments = sizes ? argv + 1 : argv;
    if (argc != 5 && !sizes) {
        std::fprintf(stderr, "usage: createbench ROUNDS SAMPLE_DOCUMENT WORK_FOLDER "
                             "DO_NOTHING_PROGRAM\n"
                             "       createbench sizes ROUNDS SAMPLE_DOCUMENT WORK_FOLDER "
                             "SYNC_COPY_PROGRAM\n");
        return 2;
    }
    const int rounds = std::atoi(arguments[1]);
    const QString sample = QString::fromLocal8Bit(arguments[2]);
    const QString document =
        QDir(QString::fromLocal8Bit(arguments[3])).filePath(QStringLiteral("create-bench.svg"));
    const QString helper = QString::fromLocal8Bit(arguments[4]);
    if (rounds < 1)
        fail(QStringLiteral("ROUNDS must be at least 1"));
    qputenv("LAYOUT_DOCUMENT", QFile::encodeName(document));

    // Only the program's name goes to Qt: the arguments above are not Qt options.
    int qtArgc = 1;
    const std::unique_ptr<App> app = Startup(qtArgc, argv);
    // The window's update check goes to a closed port here: a benchmark asks nobody.
    const update::ScopedCheckTarget target({"https://127.0.0.1:1/", {}, std::chrono::seconds(5)});
    Window1* window = Window1::instance();
    window->show();
    QApplication::processEvents();
    QPushButton* create = window->PushButton1();
    if (!create)
        fail(QStringLiteral("the main window has no PushButton1"));
    if (sizes)
        return runSizes(*create, rounds, sample, QString::fromLocal8Bit(arguments[3]), document,
                        helper);

    const std::vector<Summary> summaries =
        timeInTurns(WarmUpRounds, rounds,
                    {[&] { return timeCreate(*create, sample, document); },
                     [&] { return timeDoNothing(helper); }});
    const Summary& c = summaries[0];
    const Summary& h = summaries[1];
    std::printf("create_ms %.3f %.3f %.3f\n", c.median, c.min, c.max);
    std::printf("helpers_ms %.3f %.3f %.3f\n", h.median, h.min, h.max);
    return 0;
}
