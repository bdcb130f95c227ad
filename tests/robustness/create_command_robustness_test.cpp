#include "marks/boxbounds.h"
#include "marks/colourtable.h"
#include "marks/coordformat.h"
#include "marks/cropmarks.h"
#include "marks/numberconversion.h"
#include "ui/window1.h"

#include "messagebox.h"
#include "property.h"
#include "qstringprinter.h"
#include "recordingscripts.h"
#include "shownmainwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using scripting::ScriptNumber::activate;
using scripting::ScriptNumber::boxserch;
using scripting::ScriptNumber::makeline;

const QString NoBox = QStringLiteral("Boxが選択されていません。");
const QString NoDocument =
    QStringLiteral("エラーが起きました。\nドキュメントが正しく開いているか確認して下さい。");
const QString Unreadable = QStringLiteral("Boxを正しく読み取る事が出来ませんでした。");
const QString CreateFailed = QStringLiteral("トンボ作成に失敗しました。");

// Any UTF-16 text as a boxserch result: any code units (lone surrogates and NULs included),
// the three codes with something around them, bounds with noise in them, and long texts.

const std::array<std::u16string_view, 16> Noise{u" ",      u"\t",     std::u16string_view(u"\0", 1),
                                                u"\r",     u"\n",     u"\u3000",
                                                u"\ufeff", u"0",      u",",
                                                u"-",      u".",      u"e5",
                                                u"\xd800", u"\xdfff", u"\U0001F600",
                                                u"１"};

std::u16string randomUnits(Random& random, std::size_t longest)
{
    std::u16string text(random.length(longest), u'\0');
    for (char16_t& unit : text) {
        switch (random.below(4)) {
        case 0:
            unit = char16_t(0xd800 + random.below(0x800)); // a surrogate, most often alone
            break;
        case 1:
            unit = char16_t(random.below(0x80));
            break;
        default:
            unit = char16_t(random.below(0x10000));
            break;
        }
    }
    return text;
}

std::u16string noisy(Random& random, std::u16string text, int most)
{
    for (int n = random.between(0, most); n > 0; --n)
        text.insert(random.below(text.size() + 1), random.pick(Noise));
    return text;
}

std::u16string number(Random& random, bool valid)
{
    static constexpr std::array<std::u16string_view, 8> Odd{
        u"0",
        u"-0",
        u".5",
        u"5.",
        u"0.000000000000000000000000000001",
        u"179769313486231570000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        u"000000000000000000000000000000000000000000000000",
        u"1e3",
        u"nan"};
    if (random.oneIn(5))
        return std::u16string(Odd[random.below(valid ? Odd.size() - 2 : Odd.size())]);
    const double value =
        (double(random.bits() >> 11) * 0x1p-53 - 0.5) * std::pow(10.0, random.between(-3, 12));
    const std::string text = marks::CoordFormat(value);
    return std::u16string(text.begin(), text.end());
}

// Bounds that stay readable: blanks anywhere, tabs around a field, fields after the fourth.
std::u16string harmlessNoise(Random& random)
{
    std::u16string text;
    const int fields = random.between(4, 6);
    for (int i = 0; i < fields; ++i) {
        std::u16string field = i < 4 ? number(random, true) : randomUnits(random, 8);
        if (random.oneIn(4))
            field.insert(0, u"\t");
        if (random.oneIn(4))
            field += u"\t";
        for (int n = int(random.below(3)); n > 0; --n)
            field.insert(random.below(field.size() + 1), u" ");
        text += (i ? u"," : u"") + field;
    }
    return text;
}

QString drawResult(Random& random)
{
    static constexpr std::array<std::u16string_view, 3> Codes{u"1", u"2", u""};
    std::u16string text;
    switch (random.below(6)) {
    case 0:
        text = std::u16string(random.pick(Codes));
        if (!random.oneIn(4))
            text = noisy(random, text, 2);
        break;
    case 1:
    case 2:
        text = harmlessNoise(random);
        break;
    case 3: {
        const int fields = random.oneIn(4) ? random.between(0, 7) : 4;
        for (int i = 0; i < fields; ++i)
            text += (i ? u"," : u"") + number(random, false);
        text = noisy(random, text, 3);
        break;
    }
    case 4:
        text = randomUnits(random, 64);
        break;
    default:
        text = randomUnits(random, 40'000);
        if (random.oneIn(2))
            text = u"20," + text + u",120,90";
        break;
    }
    return QString::fromStdU16String(text);
}

// Settings the window may hold: centre marks on and off, bleeds that give 8 or 16 corner lines.
struct Settings
{
    const char* length;
    const char* weight;
    const char* bleed;
    int colour;
    bool centreMarks;
};

const std::array<Settings, 4> SettingsRows{{
    {"15", "0.25", "3", 0, true},
    {"15", "0.25", "0", 1, false},
    {"1e3", "1", "3", 2, true}, // a length that is no number: nothing can be drawn
    {"0.001", " 2 ", "-1", 4, true},
}};

struct Press
{
    QString result;
    Settings settings;
};

// The lines the marks give for these bounds and settings, up to the first that cannot be
// worked out, and whether all could.
struct Expected
{
    std::vector<QStringList> lines;
    bool complete = true;
};

Expected expectedLines(const QString& result, const Settings& row)
{
    Expected expected;
    const auto add = [&expected](const std::vector<marks::LineParams>& lines) {
        for (const marks::LineParams& line : lines) {
            QStringList texts;
            for (const std::string& text : line.texts())
                texts.append(QString::fromStdString(text));
            expected.lines.push_back(texts);
        }
    };
    try {
        QString bounds = result;
        bounds.remove(QChar(u' '));
        const marks::BoxBounds box = marks::splitBounds(bounds.toStdString());
        marks::MarkSettings settings;
        settings.MarkLength = marks::toNumber(row.length);
        settings.StrokeWeight = std::string(row.weight) + " pt";
        settings.Bleed = marks::toNumber(row.bleed);
        settings.SwatchName = marks::swatchName(row.colour);
        add(marks::cornerLines(box, settings));
        if (row.centreMarks)
            add(marks::centreLines(box, settings));
    } catch (const marks::ConversionError&) {
        expected.complete = false;
    }
    return expected;
}

std::string describe(const Press& press)
{
    return escaped(press.result.toStdU16String()) + " with bleed " + press.settings.bleed +
           ", length " + press.settings.length;
}

using CreateCommandProperty = ShownMainWindow;

TEST_F(CreateCommandProperty, AnyBoundsResultEndsInAMessageOrInEveryLineDrawn)
{
    const auto draw = [](Random& random) {
        return Press{drawResult(random), random.pick(SettingsRows)};
    };
    forEachCase(
        0xb0c5e2c4, 400, draw,
        [this](const Press& press) {
            window->EditField1()->setText(QString::fromLatin1(press.settings.length));
            window->EditField2()->setText(QString::fromLatin1(press.settings.weight));
            window->EditField3()->setText(QString::fromLatin1(press.settings.bleed));
            window->PopupMenu1()->setCurrentIndex(press.settings.colour);
            (press.settings.centreMarks ? window->RadioButton1() : window->RadioButton2())
                ->setChecked(true);

            RecordingScripts scripts;
            bool activatedDuringAMessage = false;
            scripts.answer([&press, &activatedDuringAMessage](const RecordingScripts::Call& call) {
                if (call.script == boxserch)
                    return press.result;
                if (call.script == activate)
                    activatedDuringAMessage |= QApplication::activeModalWidget() != nullptr;
                return call.script == makeline ? QStringLiteral("0") : QString();
            });
            const QStringList shown = answerMessageBoxes(
                [this] { QTest::mouseClick(window->PushButton1(), Qt::LeftButton); });

            const std::vector<RecordingScripts::Call> calls = scripts.calls();
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front().script, boxserch);
            EXPECT_FALSE(calls.front().withParameters);
            ASSERT_LE(shown.size(), 1);
            EXPECT_EQ(scripts.callsOf(activate).size(), std::size_t(shown.size()));
            EXPECT_FALSE(activatedDuringAMessage);
            if (!shown.isEmpty()) {
                EXPECT_EQ(calls.back().script, activate) << "activate is the last call";
            }

            const std::vector<RecordingScripts::Call> lines = scripts.callsOf(makeline);
            const QString& result = press.result;
            if (result == u"1" || result == u"2" || result.isEmpty()) {
                EXPECT_EQ(shown, QStringList{result == u"1"   ? NoBox
                                             : result == u"2" ? NoDocument
                                                              : Unreadable});
                EXPECT_TRUE(lines.empty());
                return;
            }
            const Expected expected = expectedLines(result, press.settings);
            EXPECT_EQ(shown.isEmpty(), expected.complete);
            if (!expected.complete) {
                EXPECT_EQ(shown, QStringList{CreateFailed});
            }
            ASSERT_EQ(lines.size(), expected.lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                ASSERT_TRUE(lines[i].withParameters);
                ASSERT_EQ(lines[i].parameters, expected.lines[i]) << "line " << i;
            }
        },
        describe);
}

} // namespace
