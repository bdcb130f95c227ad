/*
 * Runs random boxserch results and window settings through the Create button, and checks every
 * script call against marks worked out here on their own. drawResult makes the bounds text and
 * SettingsRows the field values. The click runs inside answerMessageBoxes, which gathers the
 * message texts shown. The exact codes "1", "2" and "" must give only their message. Any other
 * text must give either every model line or the model's lines up to the stop, followed by the
 * failure message. activate is expected once per message, as the last call, and never while a
 * modal widget is up.
 */
#include "marks/coordformat.h"
#include "ui/window1.h"

#include "messagebox.h"
#include "plaindecimal.h"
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
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using scripting::ScriptNumber::activate;
using scripting::ScriptNumber::boxserch;
using scripting::ScriptNumber::makeline;

// The four messages the test accepts; they are compared as whole texts, so each must match the
// tool's text exactly.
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
    // Per unit: one case in four a surrogate, one an ASCII code, two any code unit, so controls,
    // NULs and non-ASCII text all turn up.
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

// Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on std::u16string::insert.
std::u16string inserted(const std::u16string& text, std::size_t at, std::u16string_view piece)
{
    // Example: inserted(u"ab", 1, u"-") gives u"a-b"; at must not exceed text.size(), which
    // callers keep by drawing it below size + 1.
    std::u16string out(text, 0, at);
    out += piece;
    out.append(text, at);
    return out;
}

std::u16string noisy(Random& random, std::u16string text, int most)
{
    // Up to most pieces, each at its own random place, so a later piece can land inside an earlier
    // one or split a number.
    for (int n = random.between(0, most); n > 0; --n)
        text = inserted(text, random.below(text.size() + 1), random.pick(Noise));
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
    // One time in five an odd spelling; for valid fields the last two, "1e3" and "nan", are left
    // out, since plainDecimal rejects them.
    if (random.oneIn(5))
        return std::u16string(Odd[random.below(valid ? Odd.size() - 2 : Odd.size())]);
    // A value in [-0.5, 0.5) times a power of ten from 1e-3 to 1e12, written by CoordFormat; e.g.
    // 0.75 - 0.5 = 0.25 at 10^2 gives "25".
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
        // The first four fields are readable numbers; later fields are random units, which
        // modelMarks never reads.
        std::u16string field = i < 4 ? number(random, true) : randomUnits(random, 8);
        // Tabs only at a field's start or end, where plainDecimal skips them; spaces may go
        // anywhere, since modelMarks removes them before splitting.
        if (random.oneIn(4))
            field = inserted(field, 0, u"\t");
        if (random.oneIn(4))
            field += u"\t";
        for (int n = int(random.below(3)); n > 0; --n)
            field = inserted(field, random.below(field.size() + 1), u" ");
        if (i)
            text += u',';
        text += field;
    }
    return text;
}

QString drawResult(Random& random)
{
    static constexpr std::array<std::u16string_view, 3> Codes{u"1", u"2", u""};
    std::u16string text;
    // One case in six a bare or lightly noised code; two in six readable bounds; one numbers that
    // may be unreadable, with noise; two random units, short or very long.
    switch (random.below(6)) {
    case 0:
        text = std::u16string(random.pick(Codes));
        // Three in four get up to two noise pieces; none may be drawn, which leaves the bare code.
        if (!random.oneIn(4))
            text = noisy(random, text, 2);
        break;
    case 1:
    case 2:
        text = harmlessNoise(random);
        break;
    case 3: {
        // Mostly four fields; one time in four from none to seven, so missing and extra fields
        // both occur.
        const int fields = random.oneIn(4) ? random.between(0, 7) : 4;
        for (int i = 0; i < fields; ++i) {
            if (i)
                text += u',';
            text += number(random, false);
        }
        text = noisy(random, text, 3);
        break;
    }
    case 4:
        text = randomUnits(random, 64);
        break;
    default:
        text = randomUnits(random, 40'000);
        if (random.oneIn(2))
            text = inserted(text, 0, u"20,") + u",120,90";
        break;
    }
    return QString::fromStdU16String(text);
}

// Settings the window may hold: centre marks on and off, bleeds that give 8 or 16 corner lines,
// and the swatch each colour row draws with.
struct Settings
{
    // Text typed into the length field; plainDecimal must read it for any line to be expected.
    const char* length;
    const char* weight;
    const char* bleed;
    // Index chosen in PopupMenu1; swatch is the name makeline must receive for it.
    int colour;
    const char* swatch;
    bool centreMarks;
};

// The third row's length is no number, so no line at all; the fourth row's weight keeps its blanks
// in the expected " pt" text, and its negative bleed, like zero, gives only the outer corner
// positions.
const std::array<Settings, 4> SettingsRows{{
    {"15", "0.25", "3", 0, "Registration", true},
    {"15", "0.25", "0", 1, "Black", false},
    {"1e3", "1", "3", 2, "C=100 M=0 Y=0 K=0", true}, // a length that is no number: no line
    {"0.001", " 2 ", "-1", 4, "C=0 M=0 Y=100 K=0", true},
}};

struct Press
{
    QString result;
    Settings settings;
};

// The marks worked out here on their own, from the frame and the settings alone: the frame is the
// bleed box; every corner mark runs outward from an edge by the mark length, in line with the
// frame's edges and, for a positive bleed, with the trim edges one bleed inside; centre marks add
// a mark-length line outward from the middle of each edge and a bar 30 long, 5 outside it.
// A coordinate is either an edge, passed on as the page-layout application wrote it, or a number.
using Coordinate = std::variant<QString, double>;

struct ModelLine
{
    std::array<Coordinate, 4> ends; // x-from, y-from, x-to, y-to
};

struct ModelMarks
{
    std::vector<ModelLine> lines;
    bool complete = true; // false: the lines stop there and the tool says it failed
};

// Any unit above 0x7f makes the text no number, so fullwidth digits or other non-ASCII units never
// pass as a digit or blank.
std::optional<double> numberIn(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return plainDecimal(text.toStdString());
}

ModelMarks modelMarks(const QString& result, const Settings& row)
{
    // Spaces go before splitting, so the edge text expected to be passed on has its spaces removed
    // but keeps any tabs.
    QString bounds = result;
    bounds.remove(QChar(u' '));
    const QStringList fields = bounds.split(QChar(u','));
    // A missing field reads as empty, which plainDecimal rejects, so fewer than four fields ends
    // with no lines.
    const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
    const QString top = field(0), left = field(1), bottom = field(2), right = field(3);
    const std::optional<double> t = numberIn(top), l = numberIn(left), b = numberIn(bottom),
                                r = numberIn(right), length = plainDecimal(row.length),
                                bleed = plainDecimal(row.bleed);
    ModelMarks marks;
    // An unreadable bound, length or bleed stops before the first line: no makeline calls, then
    // the failure message.
    if (!t || !l || !b || !r || !length || !bleed) {
        marks.complete = false;
        return marks;
    }
    const auto finite = [](std::initializer_list<double> values) {
        return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    };

    // Example: bounds "20,10,120,90" with bleed 3 and length 15 give xs {"10", 13, 87, "90"}, ys
    // {"20", 23, 117, "120"}, above 5, below 135, before -5, after 105.
    const std::array<Coordinate, 4> xs{left, *l + *bleed, *r - *bleed, right};
    const std::array<Coordinate, 4> ys{top, *t + *bleed, *b - *bleed, bottom};
    const double above = *t - *length, below = *b + *length;
    const double before = *l - *length, after = *r + *length;
    // A bound near the largest double plus or minus the length or bleed can overflow to infinity;
    // the model then expects failure before any line.
    if (!finite(
            {*l + *bleed, *r - *bleed, *t + *bleed, *b - *bleed, above, below, before, after})) {
        marks.complete = false;
        return marks;
    }
    // Positive bleed: four positions, 16 corner lines; otherwise outer edges only, 8 lines.
    const std::vector<std::size_t> positions =
        *bleed > 0 ? std::vector<std::size_t>{0, 1, 2, 3} : std::vector<std::size_t>{0, 3};
    // Per position: top, bottom, left, right; the test compares calls by index, so the tool must
    // keep this exact order.
    for (const std::size_t i : positions) {
        marks.lines.push_back({{xs[i], above, xs[i], top}});
        marks.lines.push_back({{xs[i], bottom, xs[i], below}});
        marks.lines.push_back({{before, ys[i], left, ys[i]}});
        marks.lines.push_back({{right, ys[i], after, ys[i]}});
    }
    if (!row.centreMarks)
        return marks;

    // Half the span plus the near edge: left 10, right 90 gives cx 50; top 20, bottom 120 gives cy
    // 70.
    const double cx = (*r - *l) / 2 + *l, cy = (*b - *t) / 2 + *t;
    // Checked after the corner lines, so a failure here keeps those lines and expects the failure
    // message after them.
    if (!finite({cx, cy, cx - 15, cx + 15, cy - 15, cy + 15})) {
        marks.complete = false;
        return marks;
    }
    marks.lines.push_back({{cx, above, cx, top}});
    marks.lines.push_back({{cx, bottom, cx, below}});
    marks.lines.push_back({{before, cy, left, cy}});
    marks.lines.push_back({{right, cy, after, cy}});
    // Bars 30 long, 5 outside the bounds: with the example, cx - 15 = 35 to 65 at y 15 and 125.
    marks.lines.push_back({{cx - 15, *t - 5, cx + 15, *t - 5}});
    marks.lines.push_back({{cx - 15, *b + 5, cx + 15, *b + 5}});
    marks.lines.push_back({{*l - 5, cy - 15, *l - 5, cy + 15}});
    marks.lines.push_back({{*r + 5, cy - 15, *r + 5, cy + 15}});
    return marks;
}

// An edge is passed on as received; a computed number as a plain decimal of at most fifteen
// decimals that reads back as the number, give or take the rounding to those decimals.
void expectCoordinate(const QString& actual, const Coordinate& expected)
{
    // An edge must come back exactly as in the bounds, spaces removed.
    if (const QString* edge = std::get_if<QString>(&expected)) {
        EXPECT_EQ(actual, *edge);
        return;
    }
    const double number = std::get<double>(expected);
    const std::optional<double> read = numberIn(actual);
    ASSERT_TRUE(read.has_value()) << "not a plain decimal: " << actual.toStdString();
    const qsizetype point = actual.indexOf(QChar(u'.'));
    // Counts digits after the point; a text without a point has none.
    EXPECT_LE(point < 0 ? 0 : actual.size() - point - 1, 15) << actual.toStdString();
    // Example: for 50 the read value may differ by up to 1e-14 * 51 = 5.1e-13.
    EXPECT_NEAR(*read, number, 1e-14 * (1 + std::abs(number))) << actual.toStdString();
}

std::string describe(const Press& press)
{
    // Label printed for a failing case, so the drawn result can be found again.
    return escaped(press.result.toStdU16String()) + " with bleed " + press.settings.bleed +
           ", length " + press.settings.length;
}

using CreateCommandProperty = ShownMainWindow;

TEST_F(CreateCommandProperty, AnyBoundsResultEndsInAMessageOrInEveryLineDrawn)
{
    const auto draw = [](Random& random) {
        return Press{drawResult(random), random.pick(SettingsRows)};
    };
    // A fixed seed, so the 400 cases are the same on every run.
    forEachCase(
        0xb0c5e2c4, 400, draw,
        [this](const Press& press) {
            // Every field is set for each case, so nothing carries over from the previous press.
            window->EditField1()->setText(QString::fromLatin1(press.settings.length));
            window->EditField2()->setText(QString::fromLatin1(press.settings.weight));
            window->EditField3()->setText(QString::fromLatin1(press.settings.bleed));
            window->PopupMenu1()->setCurrentIndex(press.settings.colour);
            (press.settings.centreMarks ? window->RadioButton1() : window->RadioButton2())
                ->setChecked(true);

            RecordingScripts scripts;
            bool activatedDuringAMessage = false;
            // makeline answers "0"; other scripts answer empty; each activate records whether a
            // modal widget was showing.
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
            // boxserch must come first and without parameters: the bounds are read before anything
            // else.
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front().script, boxserch);
            EXPECT_FALSE(calls.front().withParameters);
            // At most one message per press, and exactly one activate call for each.
            ASSERT_LE(shown.size(), 1);
            EXPECT_EQ(scripts.callsOf(activate).size(), std::size_t(shown.size()));
            EXPECT_FALSE(activatedDuringAMessage);
            if (!shown.isEmpty()) {
                EXPECT_EQ(calls.back().script, activate) << "activate is the last call";
            }

            const std::vector<RecordingScripts::Call> lines = scripts.callsOf(makeline);
            const QString& result = press.result;
            // Only the exact codes map to messages; a noised code such as " 1" falls through to
            // modelMarks as bounds.
            if (result == u"1" || result == u"2" || result.isEmpty()) {
                EXPECT_EQ(shown, QStringList{result == u"1"   ? NoBox
                                             : result == u"2" ? NoDocument
                                                              : Unreadable});
                EXPECT_TRUE(lines.empty());
                return;
            }
            const ModelMarks expected = modelMarks(result, press.settings);
            // A complete model means no message; an incomplete one means exactly the failure
            // message.
            EXPECT_EQ(shown.isEmpty(), expected.complete);
            if (!expected.complete) {
                EXPECT_EQ(shown, QStringList{CreateFailed});
            }
            // The counts must match for incomplete models too, since modelMarks keeps the lines
            // drawn before it stopped.
            ASSERT_EQ(lines.size(), expected.lines.size());
            // Parameters 4 and 5 are the weight as typed plus " pt" and the row's swatch name.
            const QString weight =
                QString::fromLatin1(press.settings.weight) + QStringLiteral(" pt");
            const QString swatch = QString::fromLatin1(press.settings.swatch);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "line " << i);
                ASSERT_TRUE(lines[i].withParameters);
                ASSERT_EQ(lines[i].parameters.size(), 6);
                for (std::size_t end = 0; end < 4; ++end)
                    expectCoordinate(lines[i].parameters[qsizetype(end)],
                                     expected.lines[i].ends[end]);
                EXPECT_EQ(lines[i].parameters[4], weight);
                EXPECT_EQ(lines[i].parameters[5], swatch);
            }
        },
        describe);
}

} // namespace
