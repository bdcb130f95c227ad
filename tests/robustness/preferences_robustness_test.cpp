#include "app/app.h"
#include "prefs/preferences.h"
#include "ui/window1.h"

#include "plaindecimal.h"
#include "property.h"
#include "qstringprinter.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Any bytes at all, or a valid record damaged in the ways a file meets: other line ends, long
// lines, bytes that are no UTF-8, NULs, numbers of every size, cuts, missing or extra lines.

const std::array<std::string_view, 12> InvalidUtf8{
    "\xff", "\xc3",     "\xe3\x83",         "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
    "\x80", "\xfe\xfe", "\xe3\x83\xac\xe3", "\xf0\x9f", "\xef\xbf\xbe", "\xf8\x88\x80\x80\x80"};

const std::array<std::string_view, 24> OddNumbers{
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "1e3",
    "-0",
    ".5",
    "5.",
    " 7\t",
    "",
    "+1",
    "0x10",
    "\xef\xbc\x91\xef\xbc\x92",
    "nan",
    "inf",
    "-",
    ".",
    "1.5.5",
    "00000000001",
    "-2147483648.5",
    "0.0000000000000000000000000000000000000000000000000000000000001",
    "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000",
    "99999999999999999999999999999999999999999999999999",
    "-1000000"};

const std::array<std::string_view, 7> LineEnds{"\r", "\n", "\r\n", "\r\r", "\n\r", "\n\n", ""};

QByteArray bytesOf(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray randomBytes(Random& random, std::size_t longest)
{
    using namespace std::string_view_literals;
    static constexpr std::string_view Likely = "\r\n\r\n\0-.0123456789 \t"sv;
    QByteArray bytes(qsizetype(random.length(longest)), '\0');
    for (char& c : bytes)
        c = random.oneIn(3) ? random.pick(Likely) : char(random.below(256));
    return bytes;
}

// Nine values joined by CR, ended by LF, as the tool writes them.
QByteArray validRecord(Random& random)
{
    static constexpr std::array<int, 10> Edges{0,  1,   -1,  INT_MAX, INT_MIN,
                                               63, 104, 338, 500,     32000};
    static constexpr std::array<std::string_view, 6> Colours{
        "レジストレーション", "墨", "シアン", "マゼンタ", "イエロー", "Black"};
    const auto integer = [&random] {
        return QByteArray::number(random.oneIn(3) ? random.pick(Edges)
                                                  : int(std::uint32_t(random.bits())));
    };
    const auto text = [&random] {
        QByteArray bytes = randomBytes(random, 12);
        bytes.removeIf([](char c) { return c == '\r' || c == '\n'; });
        return bytes;
    };
    const QByteArrayList values{integer(),
                                integer(),
                                integer(),
                                integer(),
                                text(),
                                text(),
                                text(),
                                random.oneIn(4) ? text() : bytesOf(random.pick(Colours)),
                                random.oneIn(2) ? "有" : "無"};
    return values.join('\r') + '\n';
}

QByteArray damage(Random& random, QByteArray bytes)
{
    // Somewhere in the record, or at the start of a line.
    const auto somewhere = [&random, &bytes] { return qsizetype(random.below(bytes.size() + 1)); };
    const auto lineStart = [&random, &bytes] {
        const qsizetype from = qsizetype(random.below(bytes.size() + 1));
        const qsizetype end = bytes.indexOf('\r', from);
        return end < 0 ? bytes.size() : end + 1;
    };
    for (int n = random.between(1, 4); n > 0; --n) {
        switch (random.below(9)) {
        case 0: { // another line end
            const qsizetype at = bytes.indexOf('\r', somewhere());
            if (at >= 0)
                bytes.replace(at, 1, bytesOf(random.pick(LineEnds)));
            break;
        }
        case 1: { // a long line, across the reader's chunks
            const QByteArray run = random.oneIn(2) ? QByteArray(qsizetype(random.length(70'000)),
                                                                char('0' + random.below(10)))
                                                   : randomBytes(random, 70'000);
            bytes.insert(somewhere(), run);
            break;
        }
        case 2:
            bytes.insert(somewhere(), bytesOf(random.pick(InvalidUtf8)));
            break;
        case 3:
            bytes.insert(somewhere(), QByteArray(qsizetype(random.between(1, 3)), '\0'));
            break;
        case 4: { // a number of any size in place of a line
            const qsizetype at = lineStart();
            const qsizetype end = bytes.indexOf('\r', at);
            bytes.replace(at, (end < 0 ? bytes.size() : end) - at,
                          bytesOf(random.pick(OddNumbers)));
            break;
        }
        case 5:
            bytes.truncate(somewhere());
            break;
        case 6: { // a line missing or doubled
            const qsizetype at = lineStart();
            const qsizetype end = bytes.indexOf('\r', at);
            const qsizetype length = (end < 0 ? bytes.size() : end + 1) - at;
            if (random.oneIn(2))
                bytes.remove(at, length);
            else
                bytes.insert(at, bytes.mid(at, length));
            break;
        }
        case 7: { // a line end split between two of the reader's chunks
            const qsizetype at = bytes.indexOf('\r');
            const qsizetype boundary = 256 * qsizetype(random.between(1, 3));
            if (at >= 0 && at < boundary)
                bytes.insert(0, QByteArray(boundary - 1 - at, '7'));
            if (bytes.size() > boundary - 1)
                bytes[boundary - 1] = '\r';
            if (bytes.size() > boundary)
                bytes[boundary] = '\n';
            break;
        }
        default:
            bytes.clear();
            break;
        }
    }
    return bytes;
}

QByteArray drawPreferences(Random& random)
{
    if (random.oneIn(3))
        return randomBytes(random, 2'000);
    return damage(random, validRecord(random));
}

std::string describe(const QByteArray& bytes)
{
    return escaped(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// The record as the file format defines it, read whole: lines end at CR, LF or CRLF, a last
// line without an end counts unless empty, and only the first nine count.
struct ModelRecord
{
    std::vector<QByteArray> lines;
    qsizetype endOfNinth = -1; // just past the ninth line's end, when there is one
};

ModelRecord modelRecord(const QByteArray& bytes)
{
    ModelRecord model;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size() && model.lines.size() < 9; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            line.append(c);
            continue;
        }
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        model.lines.push_back(std::exchange(line, {}));
        if (model.lines.size() == 9)
            model.endOfNinth = i + 1;
    }
    if (model.lines.size() < 9 && !line.isEmpty())
        model.lines.push_back(line);
    return model;
}

// A geometry line as a whole number: any fraction rounded away from zero, so that a small non-zero
// value never becomes 0, and the ends of the 32-bit range for anything beyond them.
std::optional<int> modelInteger(const QByteArray& line)
{
    const std::optional<double> number =
        plainDecimal(std::string_view(line.constData(), std::size_t(line.size())));
    if (!number)
        return std::nullopt;
    const double whole = *number < 0 ? std::floor(*number) : std::ceil(*number);
    if (whole >= double(INT_MAX))
        return INT_MAX;
    if (whole <= double(INT_MIN))
        return INT_MIN;
    return int(whole);
}

// What the start-up takes from the record: absent values where the model has no line or no number.
struct ModelValues
{
    std::optional<int> left, top, width, height;
    std::optional<QString> markLength, strokeWeight, bleed, colour, flag;
    qsizetype endOfNinth = -1; // where the record ends, -1 when it has no ninth line
};

ModelValues modelValues(const QByteArray& bytes)
{
    const ModelRecord model = modelRecord(bytes);
    const auto line = [&model](std::size_t i) -> std::optional<QByteArray> {
        return i < model.lines.size() ? std::optional(model.lines[i]) : std::nullopt;
    };
    const auto integer = [&](std::size_t i) {
        return line(i) ? modelInteger(*line(i)) : std::nullopt;
    };
    const auto text = [&](std::size_t i) {
        return line(i) ? std::optional(QString::fromUtf8(*line(i))) : std::nullopt;
    };
    return {integer(0), integer(1), integer(2), integer(3), text(4),
            text(5),    text(6),    text(7),    text(8),    model.endOfNinth};
}

TEST(PreferencesReaderProperty, ReadsAnyBytesAsTheLinesOfTheRecord)
{
    forEachCase(
        0x9e7f5, 15'000, drawPreferences,
        [](const QByteArray& bytes) {
            QByteArray data = bytes;
            QBuffer buffer(&data);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            QString error = QStringLiteral("unset");
            const prefs::RestoredPreferences restored = prefs::readRecord(buffer, &error);
            EXPECT_EQ(error, QString());

            const ModelValues model = modelValues(bytes);
            EXPECT_EQ(restored.left, model.left);
            EXPECT_EQ(restored.top, model.top);
            EXPECT_EQ(restored.width, model.width);
            EXPECT_EQ(restored.height, model.height);
            EXPECT_EQ(restored.markLength, model.markLength);
            EXPECT_EQ(restored.strokeWeight, model.strokeWeight);
            EXPECT_EQ(restored.bleed, model.bleed);
            EXPECT_EQ(restored.markColourName, model.colour.value_or(QString()));
            EXPECT_EQ(restored.centreMarkFlag, model.flag.value_or(QString()));

            // What follows the record is read no further than a little way ahead.
            if (const qsizetype end = model.endOfNinth; end >= 0) {
                EXPECT_LE(buffer.pos(), end + 4096);
            }
        },
        describe);
}

// The real start-up on a preferences folder of its own: whatever the file holds, the main
// window opens with what could be read and its own values for the rest.
class StartUpProperty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override
    {
        closeWindow();
        qunsetenv("XDG_CONFIG_HOME");
    }

    static void closeWindow()
    {
        if (Window1* window = Window1::existing())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir config;
};

TEST_F(StartUpProperty, AlwaysShowsTheMainWindowWithWhatCouldBeRead)
{
    const QString path = QDir(config.path()).filePath(QStringLiteral("InDesign Tessaline.prefe"));
    forEachCase(
        0x57a87, 600, drawPreferences,
        [&path](const QByteArray& bytes) {
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(bytes), bytes.size());
            }
            closeWindow();
            Window1* window = Window1::instance();
            const QRect before = window->contentGeometry();
            App::instance()->Event_Open();

            const ModelValues stored = modelValues(bytes);

            ASSERT_EQ(Window1::existing(), window);
            EXPECT_TRUE(window->isVisible());
            const QRect geometry = window->contentGeometry();
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            // The stored size where the window keeps all of its layout and fits on the screen
            // with room to spare; its own where it would not; near the screen's edge the frame
            // around it decides.
            const QSize own = before.size();
            const QSize wanted(stored.width.value_or(own.width()),
                               stored.height.value_or(own.height()));
            const bool tooSmall = wanted.width() < own.width() || wanted.height() < own.height();
            const bool tooLarge =
                wanted.width() > screen.width() || wanted.height() > screen.height();
            if (tooSmall || tooLarge) {
                EXPECT_EQ(geometry.size(), own);
            } else if (wanted.width() + 100 <= screen.width() &&
                       wanted.height() + 100 <= screen.height()) {
                EXPECT_EQ(geometry.size(), wanted);
            } else {
                EXPECT_TRUE(geometry.size() == wanted || geometry.size() == own);
            }
            // A place from which the window's top can be reached is kept as it was stored; one
            // far off the screen is left to the desktop, which puts the window on the screen.
            const QPoint asked(stored.left.value_or(before.left()),
                               stored.top.value_or(before.top()));
            const bool clearlyOn = screen.adjusted(100, 100, -100, -100).contains(asked);
            const bool clearlyOff = asked.y() < screen.top() - 10 ||
                                    asked.y() > screen.bottom() + 1000 ||
                                    asked.x() > screen.right() + 10 ||
                                    asked.x() + geometry.width() < screen.left() - 10;
            if (clearlyOn) {
                EXPECT_EQ(geometry.topLeft(), asked);
            } else if (clearlyOff) {
                EXPECT_TRUE(screen.contains(geometry.topLeft()));
            } else {
                EXPECT_TRUE(geometry.topLeft() == asked || screen.contains(geometry.topLeft()));
            }

            // A field keeps no more text than it takes.
            const auto expected = [](const QLineEdit* edit, const std::optional<QString>& stored,
                                     const char* own) {
                return stored ? stored->left(edit->maxLength()) : QString::fromLatin1(own);
            };
            EXPECT_EQ(window->EditField1()->text(),
                      expected(window->EditField1(), stored.markLength, "15"));
            EXPECT_EQ(window->EditField2()->text(),
                      expected(window->EditField2(), stored.strokeWeight, "0.25"));
            EXPECT_EQ(window->EditField3()->text(),
                      expected(window->EditField3(), stored.bleed, "3"));

            // The pop-up shows the stored colour when it is one of its rows, else its first row.
            const QComboBox* colours = window->PopupMenu1();
            const int found = stored.colour ? colours->findText(*stored.colour) : -1;
            EXPECT_EQ(colours->currentIndex(), std::max(found, 0));
            const bool centreMarks = stored.flag == QStringLiteral("有");
            EXPECT_EQ(window->RadioButton1()->isChecked(), centreMarks);
            EXPECT_EQ(window->RadioButton2()->isChecked(), !centreMarks);
        },
        describe);
}

} // namespace
