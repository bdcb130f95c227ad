/*
 * Tests the 作成 command, a click on PushButton1 of the shown main window. Most tests install a
 * RecordingScripts whose answers stand for boxserch's bounds and makeline's results. They then
 * check the message boxes shown, which scripts ran with which parameters, and how many lines were
 * drawn as the bounds text, settings and results vary. One test runs the real scripts against a
 * copy of a sample document and reads the drawn lines back. Another runs fake script processes
 * under a 500 ms limit, one of which never ends.
 */
#include "ui/window1.h"

#include "fakescripts.h"
#include "messagebox.h"
#include "recordingscripts.h"
#include "scripting/processscriptingservice.h"
#include "scripting/scripterror.h"
#include "scripting/scriptingservice.h"
#include "shownmainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

using scripting::ScriptNumber::activate;
using scripting::ScriptNumber::boxserch;
using scripting::ScriptNumber::makeline;

// The message expected whenever the bounds were read but drawing fails, whether because of
// settings, bounds or results.
const QString CreateFailed = QStringLiteral("トンボ作成に失敗しました。");

// scripts installs itself on construction, so every test of this fixture runs against the recorder
// rather than the real scripts.
class CreateCommandTest : public ShownMainWindow
{
protected:
    // Presses 作成 with boxserch answering `bounds` and makeline answering from
    // `results` in turn ("0" once they run out; "throw" fails the script); gives the
    // messages shown. The calls recorded are this press's alone.
    QStringList press(const QString& bounds, std::vector<QString> results = {})
    {
        scripts.forgetCalls();
        // Counts the calls that are neither boxserch nor activate and indexes results with them:
        // the third such call gets results[2].
        std::size_t drawn = 0;
        // bounds and results are copied into the answer; drawn is shared by reference.
        scripts.answer([&, bounds, results](const RecordingScripts::Call& call) {
            if (call.script == boxserch)
                return bounds;
            if (call.script == activate) {
                // activate comes before the message, never after it.
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
                return QString();
            }
            // Past the end of results every call answers "0", so an empty vector means every line
            // succeeds.
            const QString result = drawn < results.size() ? results[drawn] : QStringLiteral("0");
            ++drawn;
            if (result == u"throw")
                throw scripting::ScriptError(QStringLiteral("makeline"), QStringLiteral("gone"));
            return result;
        });
        return answerMessageBoxes(
            [this] { QTest::mouseClick(window->PushButton1(), Qt::LeftButton); });
    }

    // Counts only the calls recorded since the last press, as press forgets earlier ones.
    std::size_t count(int script) const { return scripts.callsOf(script).size(); }

    RecordingScripts scripts;
};

TEST_F(CreateCommandTest, EachCodeActivatesThenTellsWhy)
{
    const struct
    {
        QString code;
        QString message;
    } rows[] = {
        {"1", "Boxが選択されていません。"},
        {"2", "エラーが起きました。\nドキュメントが正しく開いているか確認して下さい。"},
        {"", "Boxを正しく読み取る事が出来ませんでした。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code.toStdString());
        EXPECT_EQ(press(row.code), QStringList{row.message});
        const std::vector<RecordingScripts::Call>& calls = scripts.calls();
        // Each code leads to exactly two calls, boxserch and then activate, both without
        // parameters; no line is drawn.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].script, boxserch);
        EXPECT_FALSE(calls[0].withParameters);
        EXPECT_EQ(calls[1].script, activate);
        EXPECT_FALSE(calls[1].withParameters);
    }
}

TEST_F(CreateCommandTest, SuccessShowsNothingAndDoesNotActivate)
{
    EXPECT_TRUE(press(QStringLiteral("20, 10, 120, 90")).isEmpty());
    EXPECT_EQ(count(makeline), 24u);
    EXPECT_EQ(count(activate), 0u);

    // Blanks are gone before the bounds reach the marks; each line is six texts.
    const QStringList first = scripts.callsOf(makeline).front().parameters;
    // Bounds 20, 10, 120, 90 give a first line of 10, 5, 10, 20. This has the shape of the
    // real-document test's first line, 30, 25, 30, 40, for its top 40 and left 30: left, top less
    // 15, left, top. Then come weight and swatch.
    EXPECT_EQ(first, (QStringList{"10", "5", "10", "20", "0.25 pt", "Registration"}));
}

TEST_F(CreateCommandTest, OnlyTheThreeCodesAreCodes)
{
    // " 1" loses its blank and goes to the marks as "1", which has no bounds.
    EXPECT_EQ(press(QStringLiteral(" 1")), QStringList{CreateFailed});
    EXPECT_EQ(count(makeline), 0u);
    // A failure after the bounds still runs activate once, as the codes do.
    EXPECT_EQ(count(activate), 1u);

    // Codes are matched on the text as received. "   " is not the empty code, yet once its blanks
    // are removed it holds no bounds and fails.
    EXPECT_EQ(press(QStringLiteral("   ")), QStringList{CreateFailed});
    EXPECT_EQ(count(makeline), 0u);
}

TEST_F(CreateCommandTest, OnlyPlainBlanksAreRemoved)
{
    // A tab stays in the edge text handed on as received.
    EXPECT_TRUE(press(QStringLiteral("20,\t10,120,90")).isEmpty());
    // The tab survives into the first parameter and the press still succeeds.
    EXPECT_EQ(scripts.callsOf(makeline).front().parameters.at(0), QStringLiteral("\t10"));

    // An ideographic space stays too, and is no number.
    EXPECT_EQ(press(QStringLiteral("20,10\u3000,120,90")), QStringList{CreateFailed});
}

TEST_F(CreateCommandTest, SettingsDecideTheLines)
{
    // Bleed above zero adds 8 lines and centre marks add 8 more to a base of 8, giving 24, 16 or
    // 8. A bleed of -1 counts as none and 0.001 counts as bleed.
    const struct
    {
        const char* bleed;
        bool centreMarks;
        std::size_t lines;
    } rows[] = {
        {"3", true, 24}, {"0", true, 16},  {"3", false, 16},
        {"0", false, 8}, {"-1", false, 8}, {"0.001", false, 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bleed);
        // EditField3 takes the bleed column. The window keeps its settings from row to row, so
        // each row sets both the field and a radio button.
        window->EditField3()->setText(QString::fromLatin1(row.bleed));
        (row.centreMarks ? window->RadioButton1() : window->RadioButton2())->setChecked(true);
        EXPECT_TRUE(press(QStringLiteral("20,10,120,90")).isEmpty());
        EXPECT_EQ(count(makeline), row.lines);
    }
}

TEST_F(CreateCommandTest, WeightAndSwatchGoWithEveryLine)
{
    // The colour the user picks by its name, and the swatch the page-layout application gets.
    const struct
    {
        QString colour;
        QString swatch;
    } rows[] = {
        {"レジストレーション", "Registration"}, {"墨", "Black"},
        {"シアン", "C=100 M=0 Y=0 K=0"},        {"マゼンタ", "C=0 M=100 Y=0 K=0"},
        {"イエロー", "C=0 M=0 Y=100 K=0"},
    };
    // EditField2's text reaches every line as the fifth parameter with " pt" appended.
    window->EditField2()->setText(QStringLiteral("1.5"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.colour.toStdString());
        // The row's colour must be a popup entry; the ASSERT stops the test before a -1 index
        // could be set.
        const int index = window->PopupMenu1()->findText(row.colour);
        ASSERT_GE(index, 0);
        window->PopupMenu1()->setCurrentIndex(index);
        EXPECT_TRUE(press(QStringLiteral("20,10,120,90")).isEmpty());
        ASSERT_EQ(count(makeline), 24u);
        for (const RecordingScripts::Call& call : scripts.callsOf(makeline)) {
            EXPECT_EQ(call.parameters.at(4), QStringLiteral("1.5 pt"));
            EXPECT_EQ(call.parameters.at(5), row.swatch);
        }
    }

    // No row selected: the lines are drawn all the same, without a swatch.
    window->PopupMenu1()->setCurrentIndex(-1);
    EXPECT_TRUE(press(QStringLiteral("20,10,120,90")).isEmpty());
    // Only the last line is checked for an empty sixth parameter.
    EXPECT_EQ(scripts.callsOf(makeline).back().parameters.at(5), QString());
}

TEST_F(CreateCommandTest, SettingsThatAreNoNumbersDrawNothing)
{
    // Empty text, letters, a unit suffix, a decimal comma, nan, inf and hex must each be refused
    // before any line is drawn.
    for (const char* text : {"", "abc", "12mm", "1,5", "nan", "inf", "0x10"}) {
        SCOPED_TRACE(text);
        // Only one field is wrong at a time, and it is put back after its press so the next field
        // is tested alone.
        for (QLineEdit* field : {window->EditField1(), window->EditField3()}) {
            const QString before = field->text();
            field->setText(QString::fromLatin1(text));
            EXPECT_EQ(press(QStringLiteral("20,10,120,90")), QStringList{CreateFailed});
            EXPECT_EQ(count(makeline), 0u);
            field->setText(before);
        }
    }
}

TEST_F(CreateCommandTest, ResultsAddUpToSuccessOrFailure)
{
    // Results are added up over all lines, not judged one by one. A 1 among 24 still draws all 24
    // and fails, while 1, 0 and -1 sum to zero and succeed. A result that is no number, or a
    // thrown error, stops drawing at once.
    const struct
    {
        const char* name;
        std::vector<QString> results;
        bool succeeds;
        std::size_t calls;
    } rows[] = {
        {"one failure among 24", {"0", "0", "1"}, false, 24},
        {"failures that cancel", {"1", "0", "-1"}, true, 24},
        {"zero however written", {"0.0", "00", "-0"}, true, 24},
        {"a fraction is no zero", {"0.4"}, false, 24},
        {"a result that is no number", {"0", "OK"}, false, 2},
        {"a script failing on the fifth line", {"0", "0", "0", "0", "throw"}, false, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList shown = press(QStringLiteral("20,10,120,90"), row.results);
        EXPECT_EQ(shown.isEmpty(), row.succeeds);
        EXPECT_EQ(count(makeline), row.calls);
        // activate runs once for any failure and never on success.
        EXPECT_EQ(count(activate), row.succeeds ? 0u : 1u);
    }
}

TEST_F(CreateCommandTest, FailingBoundsScriptIsReportedAndTheWindowGoesOn)
{
    // The answer throws for every script, boxserch included.
    scripts.answer([](const RecordingScripts::Call&) -> QString {
        throw scripting::ScriptError(QStringLiteral("boxserch"), QStringLiteral("not found"));
    });
    const QStringList shown =
        answerMessageBoxes([this] { QTest::mouseClick(window->PushButton1(), Qt::LeftButton); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("boxserch")));
    // respond records a call before asking the answer, so zero here means activate was never
    // started, not that it failed.
    EXPECT_EQ(count(activate), 0u);
    EXPECT_TRUE(window->isVisible());
}

// The lines a layout document holds in its crop-marks group.
std::vector<std::array<double, 4>> linesIn(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<std::array<double, 4>> lines;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"line") {
            const QXmlStreamAttributes a = xml.attributes();
            const auto number = [&a](const char* name) {
                return a.value(QString::fromLatin1(name)).toDouble();
            };
            lines.push_back({number("x1"), number("y1"), number("x2"), number("y2")});
        }
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    return lines;
}

TEST(CreateCommandWithTheRealScripts, DrawsTheMarksIntoTheDocument)
{
    // The sample is copied, so the scripts draw into a throwaway document named by
    // LAYOUT_DOCUMENT.
    QTemporaryDir home;
    const QString document = QDir(home.path()).filePath(QStringLiteral("layout.svg"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALINE_SAMPLE_DOCUMENT), document));
    qputenv("LAYOUT_DOCUMENT", document.toUtf8());

    // No fixture installs a recorder here, so the click goes to the default service and its
    // scripts.
    Window1* window = Window1::instance();
    window->show();
    const QStringList shown =
        answerMessageBoxes([window] { QTest::mouseClick(window->PushButton1(), Qt::LeftButton); });
    window->close();
    qunsetenv("LAYOUT_DOCUMENT");
    EXPECT_TRUE(shown.isEmpty()) << qPrintable(shown.join(u'\n'));

    // The selected frame of the sample: top 40, left 30, bottom 140, right 180;
    // marks 15 long, bleed 3, centre marks on.
    const std::vector<std::array<double, 4>> expected{
        {30, 25, 30, 40},   {30, 140, 30, 155},   {15, 40, 30, 40},   {180, 40, 195, 40},
        {33, 25, 33, 40},   {33, 140, 33, 155},   {15, 43, 30, 43},   {180, 43, 195, 43},
        {177, 25, 177, 40}, {177, 140, 177, 155}, {15, 137, 30, 137}, {180, 137, 195, 137},
        {180, 25, 180, 40}, {180, 140, 180, 155}, {15, 140, 30, 140}, {180, 140, 195, 140},
        {105, 25, 105, 40}, {105, 140, 105, 155}, {15, 90, 30, 90},   {180, 90, 195, 90},
        {90, 35, 120, 35},  {90, 145, 120, 145},  {25, 75, 25, 105},  {185, 75, 185, 105},
    };
    // For example, the centre lines sit at (30 + 180) / 2 = 105 across and (40 + 140) / 2 = 90
    // down. The bleed lines sit at 30 + 3 = 33 and 180 - 3 = 177. The first corner line runs at
    // left 30 from 40 - 15 = 25 down to 40.
    EXPECT_EQ(linesIn(document), expected);
}

// A script that never ends, run as a real process: the window goes on drawing while it waits,
// and once the service's time limit has passed, 作成 fails as for any failed script: no further
// line, activate, the message. No script is left behind.
class CreateCommandWithProcesses : public ShownMainWindow
{
};

TEST_F(CreateCommandWithProcesses, AScriptThatNeverEndsFailsTheCommandOnceTheLimitHasPassed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("log"));
    // The fake scripts log each start, makeline waits instead of ending, and the output
    // "20,10,120,90" serves as the bounds, so boxserch succeeds.
    qputenv("FAKE_SCRIPT_LOG", QFile::encodeName(log));
    qputenv("FAKE_SCRIPT_WAIT", "makeline");
    qputenv("FAKE_SCRIPT_OUTPUT", "20,10,120,90");
    // Declared before installed, so the ScopedService restores the previous service before this
    // one is destroyed.
    scripting::ProcessScriptingService limited(QStringLiteral(FAKE_SCRIPT_DIR), 500ms);
    const scripting::ScopedService installed(limited);

    // Paints of the window's content while makeline runs, each asked for by a timer.
    class PaintCounter : public QObject
    {
    public:
        explicit PaintCounter(QString log) : m_log(std::move(log)) {}
        // Exactly two starts, boxserch and makeline, mean makeline is running; activate's start
        // ends the counting.
        bool waiting() const { return startedScripts(m_log).size() == 2; }
        int paints = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && waiting())
                ++paints;
            // Returns false so every paint still reaches the widget.
            return false;
        }

    private:
        QString m_log;
    } counter(log);
    window->centralWidget()->installEventFilter(&counter);
    QTimer repaint;
    // Asks for a repaint every 5 ms while makeline runs, so a paint is counted only if the event
    // loop keeps turning during the wait.
    repaint.callOnTimeout(window, [this, &counter] {
        if (counter.waiting())
            window->centralWidget()->update();
    });
    repaint.start(5);

    const QStringList shown =
        answerMessageBoxes([this] { QTest::mouseClick(window->PushButton1(), Qt::LeftButton); });
    repaint.stop();
    // Removed before counter goes out of scope, so no later paint reaches a destroyed filter.
    window->centralWidget()->removeEventFilter(&counter);
    for (const char* name : {"FAKE_SCRIPT_LOG", "FAKE_SCRIPT_WAIT", "FAKE_SCRIPT_OUTPUT"})
        qunsetenv(name);

    EXPECT_EQ(shown, QStringList{CreateFailed});
    const std::vector<StartedScript> started = startedScripts(log);
    QStringList names;
    for (const StartedScript& script : started) {
        names.append(script.name);
        // kill with signal 0 failing with ESRCH means the process has also been reaped.
        EXPECT_TRUE(processGone(script.pid)) << script.name.toStdString();
    }
    // The limit ends drawing after one line: no second makeline starts before activate.
    EXPECT_EQ(names, (QStringList{"boxserch", "makeline", "activate"}));
    EXPECT_GT(counter.paints, 0) << "the window drew while the script ran";
}

} // namespace
