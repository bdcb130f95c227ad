/*
 * Drives the update check end to end against a loopback HTTPS server that each test starts for
 * itself, checking both what the service receives and how the check reads the reply. Each test
 * posts through postUpdateCheck or UpdateCheck, then spins the event loop with answerOf or waitFor
 * until PendingCheck emits answered. A hung check therefore fails the test instead of blocking it.
 * Parameter tables cover reply bodies, form encodings, servers that must be refused and silent
 * servers. Single tests cover trickled and held replies, destruction before the answer, version
 * text and the replaceable check target.
 */
#include "update/updatecheck.h"

#include "httpsfixture.h"
#include "waitfor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>

using namespace std::chrono_literals;
using update::CheckTarget;
using update::FormFields;

static std::string silenceName(ReplyStyle style)
{
    // Every style except SilentBeforeHandshake prints as AfterRequest; only the two silent styles
    // are passed here.
    return style == ReplyStyle::SilentBeforeHandshake ? "BeforeHandshake" : "AfterRequest";
}

// Found by argument-dependent lookup, so it lives where ReplyStyle does.
static void PrintTo(ReplyStyle style, std::ostream* out)
{
    *out << silenceName(style);
}

namespace {

using Clock = std::chrono::steady_clock;

// Decodes a form body the way a PHP service does: "+" is a blank, %XX a byte.
FormFields decodeForm(const std::string& body)
{
    // Walks the text once. A '+' becomes a blank. A '%' followed by two more characters becomes
    // the byte those hex digits give, so "%26" yields '&' and skips past both digits. Anything
    // else is copied as it is.
    const auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    FormFields fields;
    std::istringstream pairs(body);
    std::string pair;
    // Splits on '&' before decoding, so an encoded "%26" stays inside its value. A pair without
    // '=' gets an empty value, and order and duplicate names are kept as sent.
    while (std::getline(pairs, pair, '&')) {
        const std::size_t equals = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : decode(pair.substr(equals + 1)));
    }
    return fields;
}

// Runs the event loop until the check answers; nullopt when it did not within `limit`.
std::optional<bool> answerOf(update::PendingCheck* check, std::chrono::milliseconds limit = 60s)
{
    std::optional<bool> answer;
    // Using the check as the connection's context ties the connection to the check's lifetime.
    QObject::connect(check, &update::PendingCheck::answered, check,
                     [&answer](bool newer) { answer = newer; });
    // std::nullopt lets a test tell "never answered" apart from an answer of false.
    if (!waitFor([&answer] { return answer.has_value(); }, limit))
        return std::nullopt;
    return answer;
}

std::optional<bool> check(const CheckTarget& target, const FormFields& fields)
{
    // The application object is given as the owner, so the check outlives this call. Compare the
    // destruction test below, where a short-lived owner is used instead.
    return answerOf(update::postUpdateCheck(target, fields, QCoreApplication::instance()));
}

// Every test here checks against a server of its own.
using UpdateCheckTest = HttpsServiceTest;

// ---- the reply body

struct BodyCase
{
    const char* name;
    std::string body;
    bool newer;
    // Defaults to a plain success; the two error-status rows show that the status is ignored.
    std::string status = "200 OK";
};

void PrintTo(const BodyCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReplyBody : public UpdateCheckTest, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(ReplyBody, OnlyExactlyTrueMeansNewer)
{
    // Each row gets its own server replying with that row's body and status. The expected answer
    // comes straight from the row.
    ServerSetup setup = serving(GetParam().body);
    setup.status = GetParam().status;
    const HttpsServer server(setup);
    EXPECT_EQ(check(targetFor(server), {{"app_id", "5"}}), GetParam().newer);
}

// Letter case counts: "TRUE" is not the service's answer. Only the body is looked at,
// never the status.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyBody,
    ::testing::Values(BodyCase{"True", "true", true}, BodyCase{"False", "false", false},
                      BodyCase{"Empty", "", false}, BodyCase{"One", "1", false},
                      BodyCase{"UpperCase", "TRUE", false}, BodyCase{"Capitalised", "True", false},
                      BodyCase{"LineEnd", "true\n", false},
                      BodyCase{"LeadingBlank", " true", false},
                      BodyCase{"OverLong", "true" + std::string(200, ' '), false},
                      BodyCase{"TrueWithErrorStatus", "true", true, "500 Internal Server Error"},
                      BodyCase{"FalseWithErrorStatus", "false", false, "404 Not Found"}),
    [](const auto& info) { return info.param.name; });

// ---- the request as the service receives it

struct FormCase
{
    const char* name;
    // These are the raw values handed to UpdateCheck; decoded is what the service must see after
    // form decoding.
    QString appId, ver, regi;
    FormFields decoded;
};

void PrintTo(const FormCase& row, std::ostream* out)
{
    *out << row.name;
}

class RequestForm : public UpdateCheckTest, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P(RequestForm, IsOneFormPostToTheServicePath)
{
    const HttpsServer server(serving("true"));
    // UpdateCheck takes no target, so this scoped replacement is what points it at the server. The
    // replacement is undone when the test's scope ends.
    const update::ScopedCheckTarget target(targetFor(server));

    EXPECT_EQ(answerOf(update::UpdateCheck(GetParam().appId, GetParam().ver, GetParam().regi,
                                           QCoreApplication::instance())),
              true);
    // One request per check; a retry or a second request would show up here.
    EXPECT_EQ(server.requestCount(), 1);

    const std::optional<ReceivedRequest> request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/www/ssl/check.php");
    EXPECT_EQ(request->contentType, "application/x-www-form-urlencoded");
    // Comparing the decoded fields checks the encoding indirectly. The raw body is printed on
    // failure to show the bytes actually sent.
    EXPECT_EQ(decodeForm(request->body), GetParam().decoded) << request->body;
}

// The second row uses '+', '&', '=', a blank and non-ASCII text, each of which changes the decoded
// fields if sent unescaped. For example, an unescaped "c&d=e f" would split ver into a pair
// "ver"="c" and a stray pair "d"="e f".
INSTANTIATE_TEST_SUITE_P(
    Forms, RequestForm,
    ::testing::Values(FormCase{"AsTheWindowSendsIt",
                               "5",
                               update::VersionText(1, 2, 3),
                               "Unregistered",
                               {{"app_id", "5"}, {"ver", "123"}, {"regi", "Unregistered"}}},
                      FormCase{"ReservedAndNonAscii",
                               "a+b",
                               "c&d=e f",
                               QStringLiteral("未登録 版"),
                               {{"app_id", "a+b"}, {"ver", "c&d=e f"}, {"regi", "未登録 版"}}}),
    [](const auto& info) { return info.param.name; });

// ---- servers the check must not trust or cannot reach

enum class Trust { TestCa, SystemStore, OtherCa };

struct RefusalCase
{
    const char* name;
    // When false, no server is started and the target keeps the closed port.
    bool listening;
    bool tls;
    // Serves the certificate made for the other host name instead of the one for 127.0.0.1.
    bool otherHostCertificate;
    // Chooses which CA file the check gets: the signing CA, an empty one as in the built-in
    // target, or the CA that signed nothing.
    Trust trust;
    bool redirect = false; // a 302 to a second server that would answer "true"
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class Refused : public UpdateCheckTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(Refused, GivesFalsePromptlyAndSendsNoForm)
{
    const RefusalCase& row = GetParam();
    const KeyPair& pair =
        row.otherHostCertificate ? certificates->otherHost : certificates->loopback;
    // This second server answers "true" and is the redirect row's destination. Every row checks
    // that it was never contacted, so a check that followed the redirect would fail here.
    const HttpsServer elsewhere(serving("true"));
    std::unique_ptr<HttpsServer> server;
    // Starts at a closed loopback port with a 10 s no-progress limit; only rows with a listening
    // server replace the URL.
    CheckTarget target{"https://127.0.0.1:" + std::to_string(closedPort()) + "/www/ssl/check.php",
                       certificates->caFile, 10s};
    if (row.listening) {
        ServerSetup setup{pair.certFile, pair.keyFile};
        setup.tls = row.tls;
        if (row.redirect) {
            // The 302 reply has no body, so an answer of true could only have come from the second
            // server.
            setup.body.clear();
            setup.status = "302 Found";
            setup.location = elsewhere.url();
        }
        server = std::make_unique<HttpsServer>(setup);
        target.url = server->url(row.tls ? "https" : "http");
    }
    if (row.trust == Trust::SystemStore)
        target.caFile.clear();
    else if (row.trust == Trust::OtherCa)
        target.caFile = certificates->otherCaFile;

    const auto start = Clock::now();
    EXPECT_EQ(check(target, {{"app_id", "5"}}), false);
    // This bound is the same as the 10 s time-out, so a refusal that merely waited out the
    // time-out fails.
    EXPECT_LT(Clock::now() - start, 10s);
    // The redirect row is left out because its server does receive the form and answers it with
    // the 302.
    if (server && !row.redirect) {
        EXPECT_FALSE(server->lastRequest());
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Refused,
    ::testing::Values(RefusalCase{"NotInSystemStore", true, true, false, Trust::SystemStore},
                      RefusalCase{"SignedByAnotherCa", true, true, false, Trust::OtherCa},
                      RefusalCase{"CertificateForAnotherHost", true, true, true, Trust::TestCa},
                      RefusalCase{"PlainHttp", true, false, false, Trust::TestCa},
                      RefusalCase{"ClosedPort", false, true, false, Trust::TestCa},
                      RefusalCase{"Redirect", true, true, false, Trust::TestCa, true}),
    [](const auto& info) { return info.param.name; });

// ---- the no-progress time-out

class Silent : public UpdateCheckTest, public ::testing::WithParamInterface<ReplyStyle>
{
};

TEST_P(Silent, GivesFalseOnceTheTimeOutPasses)
{
    const HttpsServer server(serving("true", GetParam()));
    const auto start = Clock::now();
    // Neither silent style sends a reply, so the 2 s no-progress time-out is what turns the answer
    // into false.
    EXPECT_EQ(check(targetFor(server, 2s), {{"app_id", "5"}}), false);
    // Not at once: a load can make the time-out later, never much earlier.
    EXPECT_GT(Clock::now() - start, 1s);
    // The wide upper bound tolerates a loaded machine while still catching a check that waits far
    // past its limit.
    EXPECT_LT(Clock::now() - start, 30s);
}

INSTANTIATE_TEST_SUITE_P(Servers, Silent,
                         ::testing::Values(ReplyStyle::SilentBeforeHandshake,
                                           ReplyStyle::SilentAfterRequest),
                         [](const auto& info) { return silenceName(info.param); });

TEST_F(UpdateCheckTest, SlowReplyThatKeepsComingIsNotCutOff)
{
    // Each byte comes within half the time-out, so that a busy machine may stall the check for
    // a second without cutting it off; the whole body takes two time-outs.
    ServerSetup setup = serving("true", ReplyStyle::Trickle);
    // The four bytes of "true" arrive one second apart, so the reply takes about 4 s. A limit on
    // the whole transfer would have ended it at 2 s with false.
    setup.trickleInterval = 1s;
    const HttpsServer server(setup);
    const auto start = Clock::now();
    EXPECT_EQ(check(targetFor(server, 2s), {{"app_id", "5"}}), true);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 4s) << "the reply should take several time-outs to arrive";
    EXPECT_LT(elapsed, 60s);
}

// ---- the caller goes on while the check runs

TEST_F(UpdateCheckTest, AnswersLaterWhileTheCallerGoesOn)
{
    // The server keeps the reply until release() is called, which lets the test look at the state
    // in between.
    HttpsServer server(serving("true", ReplyStyle::Held));
    std::optional<bool> answer;
    const update::PendingCheck* pending =
        update::postUpdateCheck(targetFor(server), {{"app_id", "5"}}, QCoreApplication::instance());
    QObject::connect(pending, &update::PendingCheck::answered, QCoreApplication::instance(),
                     [&answer](bool newer) { answer = newer; });
    // Seeing the request arrive shows the check was sent and is now pending. Only after that does
    // a missing answer mean anything.
    ASSERT_TRUE(waitFor([&server] { return server.requestCount() == 1; }, 20s));
    EXPECT_FALSE(answer.has_value()) << "no answer while the service holds it";
    server.release();
    ASSERT_TRUE(waitFor([&answer] { return answer.has_value(); }, 20s));
    EXPECT_EQ(answer, true);
}

TEST_F(UpdateCheckTest, DestroyedBeforeTheAnswerHangsUpAtOnceAndNeverAnswers)
{
    HttpsServer server(serving("true", ReplyStyle::Held));
    // This owner is short-lived: resetting it destroys the check while the server still holds the
    // reply.
    auto owner = std::make_unique<QObject>();
    bool answered = false;
    QObject::connect(
        update::postUpdateCheck(targetFor(server, 100s), {{"app_id", "5"}}, owner.get()),
        &update::PendingCheck::answered, QCoreApplication::instance(),
        [&answered](bool) { answered = true; });
    ASSERT_TRUE(waitFor([&server] { return server.requestCount() == 1; }, 20s));

    owner.reset();
    EXPECT_TRUE(waitFor([&server] { return server.hangUps() == 1; }, 20s))
        << "the transfer should end with its owner, not at the time-out";
    // The server answers no client that hung up; whatever the check left queued runs now.
    server.release();
    // Delivers anything the destroyed check posted before asserting that no answer came.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(server.answered());
}

// ---- texts

struct VersionCase
{
    int major, minor, bug;
    const char* text;
};

TEST(VersionText, JoinsTheNumbersWithNothingBetween)
{
    // The numbers are joined as plain decimal digits, so different triples can give the same text:
    // 1,10,2 and 11,0,2 both yield "1102".
    const VersionCase cases[] = {
        {1, 2, 3, "123"}, {2, 0, 0, "200"}, {1, 10, 2, "1102"}, {11, 0, 2, "1102"}};
    for (const VersionCase& row : cases)
        EXPECT_EQ(update::VersionText(row.major, row.minor, row.bug), QLatin1String(row.text));
}

// The tests' main() has the check pointed at a closed loopback port already.
TEST(CheckTarget, IsTheBuiltInEndpointUnlessReplaced)
{
    const std::string endpoint(update::UpdateCheckEndpoint);
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/www/ssl/check.php")) << endpoint;
    const CheckTarget builtIn = update::builtInCheckTarget();
    EXPECT_EQ(builtIn.url, endpoint);
    // The built-in target carries no CA file and a 100 s no-progress limit.
    EXPECT_TRUE(builtIn.caFile.empty());
    EXPECT_EQ(builtIn.noProgressTimeout, 100s);

    // Read from the current target, which the tests' main() has already replaced. The restore is
    // therefore checked against that value, not the built-in one.
    const std::string before = update::checkTarget().url;
    {
        const update::ScopedCheckTarget scoped({"https://127.0.0.1:2/", "ca.pem", 2s});
        EXPECT_EQ(update::checkTarget().url, "https://127.0.0.1:2/");
        EXPECT_EQ(update::checkTarget().caFile, "ca.pem");
    }
    EXPECT_EQ(update::checkTarget().url, before);
}

} // namespace
