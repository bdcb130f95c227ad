#include "app/app.h"
#include "messagebox.h"
#include "ui/window1.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

const QByteArray FirstStartRecord =
    "120\r80\r338\r104\r15\r0.25\r3\r\xe3\x83\xac\xe3\x82\xb8\xe3\x82\xb9\xe3\x83\x88\xe3\x83"
    "\xac\xe3\x83\xbc\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3\r\xe7\x84\xa1\n";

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
            earlier->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = Window1::instance();
    }

    // Closing the window quits once in this process; that first quit saves into
    // this test's folder, which goes with it.
    void TearDown() override
    {
        if (Window1* open = Window1::existing())
            open->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("TESSALINE_TEST_CONFIG");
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

TEST_F(AppOpenTest, FirstStartShowsTheLayoutWithCentreMarksOff)
{
    App::instance()->Event_Open();
    EXPECT_EQ(App::instance()->preferencesFile(), preferencesPath());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->contentGeometry().size(), QSize(338, 104));
    EXPECT_GE(window->geometry().top(), 0) << "the platform's place, menu bar on screen";
    EXPECT_EQ(window->contentGeometry().top(),
              window->geometry().top() + window->menuBar()->height());
    EXPECT_EQ(fields(), (QStringList{"15", "0.25", "3"}));
    EXPECT_EQ(window->PopupMenu1()->currentIndex(), 0);
    EXPECT_TRUE(window->RadioButton2()->isChecked());
    EXPECT_FALSE(window->RadioButton1()->isChecked());
}

TEST_F(AppOpenTest, RestoresEveryValue)
{
    writePreferences(QStringLiteral("-40\r-25\r400\r150\r20\r\r-1.5\rマゼンタ\r有\n").toUtf8());
    App::instance()->Event_Open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->contentGeometry(), QRect(-40, -25, 400, 150));
    EXPECT_EQ(fields(), (QStringList{"20", "", "-1.5"}));
    EXPECT_EQ(window->PopupMenu1()->currentIndex(), 3);
    EXPECT_TRUE(window->RadioButton1()->isChecked());
}

TEST_F(AppOpenTest, LineEndsOfEveryKindReadTheSame)
{
    for (const char* end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(QByteArray(end).toHex().toStdString());
        QByteArray bytes;
        for (const char* value : {"30", "40", "338", "104", "7", "1", "2"})
            bytes += QByteArray(value) + end;
        bytes += QStringLiteral("墨").toUtf8() + end + QStringLiteral("有").toUtf8() + end;
        writePreferences(bytes);
        App::instance()->Event_Open();
        EXPECT_EQ(window->contentGeometry(), QRect(30, 40, 338, 104));
        EXPECT_EQ(fields(), (QStringList{"7", "1", "2"}));
        EXPECT_EQ(window->PopupMenu1()->currentIndex(), 1);
        EXPECT_TRUE(window->RadioButton1()->isChecked());
    }
}

TEST_F(AppOpenTest, WhatCannotBeReadKeepsTheWindowsOwnAndTheWindowShows)
{
    const int keep = -1;
    const struct
    {
        const char* name;
        QByteArray bytes;
        int left, top;
        QStringList fields;
        int row;
        bool centreMarks;
    } rows[] = {
        {"short file", "100\r200", 100, 200, {"15", "0.25", "3"}, 0, false},
        {"geometry that is no number",
         "abc\r12px\r\r1e3\r5\r6\r7\r墨\r有\n",
         keep,
         keep,
         {"5", "6", "7"},
         1,
         true},
        {"unknown colour and flag",
         "1\r2\r338\r104\ra\rb\rc\rBlack\ryes\n",
         1,
         2,
         {"a", "b", "c"},
         0,
         false},
        {"colour with a blank behind it",
         "1\r2\r338\r104\ra\rb\rc\r墨 \r無\n",
         1,
         2,
         {"a", "b", "c"},
         0,
         false},
        {"lines after the ninth",
         "1\r2\r338\r104\ra\rb\rc\rシアン\r有\r9\r9\r9\n",
         1,
         2,
         {"a", "b", "c"},
         2,
         true},
        {"empty file", "", keep, keep, {"15", "0.25", "3"}, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        writePreferences(QString::fromUtf8(row.bytes).toUtf8());
        App::instance()->Event_Open();
        EXPECT_TRUE(window->isVisible());
        // With no place to restore, the platform places the window.
        const QRect geometry = window->contentGeometry();
        EXPECT_EQ(geometry.size(), QSize(338, 104));
        if (row.left != keep) {
            EXPECT_EQ(geometry.topLeft(), QPoint(row.left, row.top));
        }
        EXPECT_EQ(fields(), row.fields);
        EXPECT_EQ(window->PopupMenu1()->currentIndex(), row.row);
        EXPECT_EQ(window->RadioButton1()->isChecked(), row.centreMarks);
    }
}

TEST_F(AppOpenTest, UnreadableFileStillShowsTheWindow)
{
    ASSERT_TRUE(QDir(configPath).mkdir(QStringLiteral("InDesign Tessaline.prefe")));
    App::instance()->Event_Open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fields(), (QStringList{"15", "0.25", "3"}));
    EXPECT_TRUE(window->RadioButton2()->isChecked());
}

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

// Runs the application as a user starts it, does `road` once it runs, and exits
// with the run's status; 3 when a main window outlived the quit.
template <class Road> [[noreturn]] void runAndQuitBy(Road road)
{
    QTimer::singleShot(0, App::instance(), road);
    const int status = App::instance()->run();
    // Every later quit request changes nothing.
    App::instance()->requestQuit(1);
    std::exit(Window1::existing() && Window1::existing()->isVisible() ? 3 : status);
}

TEST_F(QuitTest, QuitItemRightAfterFirstStartWritesTheRecord)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    Window1::instance()->setContentGeometry(QRect(120, 80, 338, 104));
                    Window1::instance()->FileQuit()->trigger();
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(written(), FirstStartRecord);
}

TEST_F(QuitTest, CloseBoxWritesWhatTheClosingWindowHolds)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    Window1* window = Window1::instance();
                    window->setContentGeometry(QRect(-300, 40, 338, 104));
                    window->EditField1()->setText(QStringLiteral("12\r\n5"));
                    window->EditField3()->setText(QString());
                    window->PopupMenu1()->setCurrentIndex(4);
                    window->RadioButton1()->setChecked(true);
                    window->close();
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(written(),
              QStringLiteral("-300\r40\r338\r104\r125\r0.25\r\rイエロー\r有\n").toUtf8());
}

TEST_F(QuitTest, WhatAQuitWritesTheNextStartRestores)
{
    writePreferences(QStringLiteral("55\r66\r338\r104\r9.5\r2\r0\rシアン\r有\n").toUtf8());
    EXPECT_EXIT(runAndQuitBy([] { Window1::instance()->FileQuit()->trigger(); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(written(), QStringLiteral("55\r66\r338\r104\r9.5\r2\r0\rシアン\r有\n").toUtf8());
}

// Longer than QLineEdit's default limit of 32767 characters; one of them takes three bytes in
// UTF-8.
QStringList longTexts()
{
    QString digits;
    for (int i = 0; i < 100'000; ++i)
        digits += QChar(u'0' + i % 10);
    return {digits, QString(100'000, QChar(u'あ')), QString(100'000, QChar(u'5'))};
}

TEST_F(QuitTest, LongFieldTextsComeBackWhole)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    Window1* window = Window1::instance();
                    window->setContentGeometry(QRect(120, 80, 338, 104));
                    const QStringList texts = longTexts();
                    window->EditField1()->setText(texts[0]);
                    window->EditField2()->setText(texts[1]);
                    window->EditField3()->setText(texts[2]);
                    window->FileQuit()->trigger();
                }),
                ::testing::ExitedWithCode(0), "");
    const QStringList texts = longTexts();
    const QByteArray expected = "120\r80\r338\r104\r" + texts[0].toUtf8() + '\r' +
                                texts[1].toUtf8() + '\r' + texts[2].toUtf8() + '\r' +
                                QStringLiteral("レジストレーション\r無\n").toUtf8();
    const QByteArray bytes = written();
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);

    App::instance()->Event_Open();
    const QStringList restored = fields();
    ASSERT_EQ(restored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(restored[i].size(), 100'000) << "EditField" << i + 1;
        EXPECT_TRUE(restored[i] == texts[i]) << "EditField" << i + 1;
    }
}

// Without an absolute HOME or XDG_CONFIG_HOME there is no folder of the user's own. A relative
// HOME, taken from the test's own working folder, shows whether anything was read from or written
// to it.
TEST_F(QuitTest, NoUsablePreferencesFolderReadsAndWritesNothing)
{
    const QString home = QDir(configPath).filePath(QStringLiteral("home/.config"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString stored = QDir(home).filePath(QStringLiteral("InDesign Tessaline.prefe"));
    const QByteArray storedBytes = QStringLiteral("7\r8\r400\r150\r1\r2\r3\r墨\r有\n").toUtf8();
    {
        QFile file(stored);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(storedBytes), storedBytes.size());
    }

    EXPECT_EXIT(
        {
            qunsetenv("XDG_CONFIG_HOME");
            qputenv("HOME", "home");
            QDir::setCurrent(configPath);
            // Whatever the quit has to say about the settings it could not keep is answered.
            answerMessageBoxes([] {
                runAndQuitBy([] {
                    const Window1* window = Window1::instance();
                    const bool ownValues = App::instance()->preferencesFile().isEmpty() &&
                                           window->isVisible() &&
                                           window->EditField1()->text() == "15" &&
                                           window->EditField2()->text() == "0.25" &&
                                           window->EditField3()->text() == "3" &&
                                           window->PopupMenu1()->currentIndex() == 0 &&
                                           window->RadioButton2()->isChecked();
                    if (!ownValues)
                        std::exit(4);
                    Window1::instance()->FileQuit()->trigger();
                });
            });
        },
        ::testing::ExitedWithCode(0), "");

    QStringList entries;
    QDirIterator it(configPath,
                    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(configPath).relativeFilePath(it.next()));
    entries.sort();
    EXPECT_EQ(entries,
              (QStringList{"home", "home/.config", "home/.config/InDesign Tessaline.prefe"}));
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), storedBytes);
}

} // namespace
