/*
 * Checks ScriptBridge against a RecordingService, installed as the scripting service, which logs
 * each call the bridge makes as a text step. A table pairs each bridge function with the steps it
 * should cause. With no parameters that is one run or runForText. With parameters it is startCall,
 * one add per value in list order, then complete or completeForText. Further tests cover which
 * values pass as integers, texts and results passing unchanged, and a ScriptError raised at any
 * step arriving unchanged with nothing run after it. The last test checks that nested
 * ScopedService objects restore the previous service.
 */
#include "scripting/processscriptingservice.h"
#include "scripting/scriptbridge.h"
#include "scripting/scripterror.h"
#include "scripting/scriptingservice.h"

#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

using scripting::ScriptError;

namespace {

// Writes down every call the bridge makes; can return a given result and fail at a given step.
class RecordingService final : public scripting::ScriptingService
{
public:
    QStringList steps;
    QString result;
    qsizetype failAt = -1; // index of the step that raises

    // Appends before it may throw, so the failing step is itself in steps. With failAt at -1 no
    // index ever matches, since size() - 1 is at least 0 after the append.
    void step(const QString& s)
    {
        steps.append(s);
        if (steps.size() - 1 == failAt)
            throw ScriptError(QStringLiteral("injected"), QStringLiteral("at step %1").arg(failAt));
    }

    void run(int script) override { step(QStringLiteral("run %1").arg(script)); }

    // runForText and completeForText both hand back the same result field, so one setting serves
    // both the plain path and the pending-call path.
    QString runForText(int script) override
    {
        step(QStringLiteral("runForText %1").arg(script));
        return result;
    }

    std::unique_ptr<scripting::PendingCall> startCall(int script) override
    {
        step(QStringLiteral("start %1").arg(script));
        return std::make_unique<Call>(*this);
    }

private:
    // Logs into the service that started it through a reference, so it must not outlive that
    // service.
    class Call final : public scripting::PendingCall
    {
    public:
        explicit Call(RecordingService& s) : m_s(s) {}
        void addText(const QString& text) override { m_s.step(QStringLiteral("text:") + text); }
        void addInteger(std::int32_t value) override
        {
            m_s.step(QStringLiteral("integer:%1").arg(value));
        }
        void complete() override { m_s.step(QStringLiteral("complete")); }
        QString completeForText() override
        {
            m_s.step(QStringLiteral("completeForText"));
            return m_s.result;
        }

    private:
        RecordingService& m_s;
    };
};

class ScriptBridgeTest : public ::testing::Test
{
protected:
    // A decimal comma in the user's locale must not reach the scripts.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Puts back the C locale so the German default set in SetUp does not reach later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Declared before installed: members are destroyed in reverse order, so the ScopedService
    // gives up the recorder before the recorder itself goes.
    RecordingService recorder;
    scripting::ScopedService installed{recorder};
};

struct BridgeCall
{
    const char* name;
    // activate returns nothing, so it is wrapped to return an empty QString. Through a
    // std::function any default arguments are lost, so every call passes its list explicitly.
    std::function<QString(const ScriptParameters&)> call;
    QStringList withoutParameters;
    QStringList withParameters; // for {"x", 7}
};

const BridgeCall bridgeCalls[] = {
    {"activate",
     [](const ScriptParameters& p) {
         ScriptBridge::activate(p);
         return QString();
     },
     {"run 168"},
     {"start 168", "text:x", "integer:7", "complete"}},
    {"makeline",
     &ScriptBridge::makeline,
     {"runForText 169"},
     {"start 169", "text:x", "integer:7", "completeForText"}},
    {"boxserch",
     &ScriptBridge::boxserch,
     {"runForText 170"},
     {"start 170", "text:x", "integer:7", "completeForText"}},
};

TEST_F(ScriptBridgeTest, EachFunctionRunsItsScriptReadingAResultWhereItReturnsOne)
{
    for (const BridgeCall& c : bridgeCalls) {
        SCOPED_TRACE(c.name);
        recorder.steps.clear();
        // An empty list takes the one-step path, with no PendingCall.
        c.call({});
        EXPECT_EQ(recorder.steps, c.withoutParameters);

        recorder.steps.clear();
        // A text and an int32 go through one startCall, one add each in list order, then the
        // completing step.
        c.call({QStringLiteral("x"), std::int32_t{7}});
        EXPECT_EQ(recorder.steps, c.withParameters);
    }
}

TEST_F(ScriptBridgeTest, DefaultArgumentsAreEmptyLists)
{
    ScriptBridge::activate();
    ScriptBridge::boxserch();
    EXPECT_EQ(recorder.steps, QStringList({"run 168", "runForText 170"}));
}

TEST_F(ScriptBridgeTest, OnlyA32BitIntegerPassesAsAnInteger)
{
    // Only a std::int32_t value reaches addInteger. The text "0", doubles and bools all arrive as
    // text, and doubles keep a '.' even under the German locale, e.g. 0.1 + 0.2 as
    // 0.30000000000000004 and 1e21 as 1e+21.
    const struct
    {
        ScriptValue value;
        const char* step;
    } rows[] = {
        {QStringLiteral("0"), "text:0"},
        {std::int32_t{0}, "integer:0"},
        {std::numeric_limits<std::int32_t>::min(), "integer:-2147483648"},
        {std::numeric_limits<std::int32_t>::max(), "integer:2147483647"},
        {0.0, "text:0"},
        {-0.0, "text:-0"},
        {0.25, "text:0.25"},
        {-1234.5, "text:-1234.5"},
        {0.1 + 0.2, "text:0.30000000000000004"},
        {1e21, "text:1e+21"},
        {1e-7, "text:1e-07"},
        {std::numeric_limits<double>::infinity(), "text:inf"},
        {true, "text:true"},
        {false, "text:false"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        recorder.steps.clear();
        // A one-value list still goes through startCall, so each row yields exactly three steps.
        ScriptBridge::makeline({row.value});
        EXPECT_EQ(recorder.steps, QStringList({"start 169", row.step, "completeForText"}));
    }
}

TEST_F(ScriptBridgeTest, TextsPassInOrderUnchanged)
{
    // Holds a null QString, quotes and shell characters, surrounding blanks and non-ASCII text;
    // none may be trimmed, escaped or reordered.
    const QStringList texts = {QStringLiteral("12.5"),
                               QStringLiteral(" 3 "),
                               QString(),
                               QStringLiteral("\"quoted\" $HOME; `x`\t\\"),
                               QStringLiteral("0.25 pt"),
                               QStringLiteral("レジストレーション")};
    // Each QString in the range becomes one text value.
    ScriptParameters parameters(texts.begin(), texts.end());
    ScriptBridge::makeline(parameters);

    QStringList expected = {"start 169"};
    for (const QString& t : texts)
        expected.append(QStringLiteral("text:") + t);
    expected.append("completeForText");
    EXPECT_EQ(recorder.steps, expected);
}

TEST_F(ScriptBridgeTest, ResultIsReturnedAsDelivered)
{
    // Null, blank, newline and carriage-return results check that nothing trims or splits what the
    // service gives back.
    const QString results[] = {QString(), QStringLiteral(" "), QStringLiteral(" 0 \n"),
                               QStringLiteral("10, 20 ,30,40"), QStringLiteral("トンボ\r")};
    for (const QString& result : results) {
        SCOPED_TRACE(result.toStdString());
        recorder.result = result;
        EXPECT_EQ(ScriptBridge::boxserch(), result);
        // Each function is read once through the run path and once through the pending-call path.
        EXPECT_EQ(ScriptBridge::boxserch({QStringLiteral("p")}), result);
        EXPECT_EQ(ScriptBridge::makeline({}), result);
        EXPECT_EQ(ScriptBridge::makeline({QStringLiteral("p")}), result);
    }
}

// Whichever step fails, the service's own exception arrives and nothing runs after it.
TEST_F(ScriptBridgeTest, ServiceExceptionPassesThroughAtEveryStep)
{
    // The second list gives five steps per function (start, three adds, completion), so failures
    // are tried at indices 0 to 4. The empty list gives one step.
    const ScriptParameters lists[] = {{}, {QStringLiteral("a"), std::int32_t{2}, true}};
    for (const BridgeCall& c : bridgeCalls) {
        for (const ScriptParameters& parameters : lists) {
            recorder.steps.clear();
            recorder.failAt = -1;
            c.call(parameters);
            // A clean run first records the full step sequence that each failing run is cut from.
            const QStringList all = recorder.steps;

            for (qsizetype failAt = 0; failAt < all.size(); ++failAt) {
                SCOPED_TRACE(std::string(c.name) + " failing at " + all[failAt].toStdString());
                recorder.steps.clear();
                recorder.failAt = failAt;
                try {
                    c.call(parameters);
                    // Reached only if the call returned normally despite the injected throw.
                    ADD_FAILURE() << "no exception";
                } catch (const ScriptError& e) {
                    EXPECT_EQ(e.script(), QStringLiteral("injected"));
                    EXPECT_EQ(e.reason(), QStringLiteral("at step %1").arg(failAt));
                }
                // Steps up to and including the failing one: failAt 2 keeps three steps, so no
                // later add or completion ran.
                EXPECT_EQ(recorder.steps, all.mid(0, failAt + 1));
            }
        }
    }
}

TEST(ScriptingServiceTest, ScopedServiceRestoresThePreviousOne)
{
    // A plain TEST has no fixture recorder, so the service here must be the default
    // ProcessScriptingService.
    ASSERT_NE(dynamic_cast<scripting::ProcessScriptingService*>(&scripting::service()), nullptr);
    RecordingService outer;
    RecordingService inner;
    {
        scripting::ScopedService a(outer);
        {
            // Leaving this scope must bring back outer, and leaving the enclosing one the default,
            // in LIFO order.
            scripting::ScopedService b(inner);
            EXPECT_EQ(&scripting::service(), &inner);
        }
        EXPECT_EQ(&scripting::service(), &outer);
    }
    EXPECT_NE(dynamic_cast<scripting::ProcessScriptingService*>(&scripting::service()), nullptr);
}

} // namespace
