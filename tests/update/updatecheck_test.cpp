#include "update/updatecheck.h"

#include "httpsserver.h"
#include "testcertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace std::chrono_literals;
using update::CheckTarget;
using update::FormFields;

static std::string silenceName(ReplyStyle style)
{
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
    while (std::getline(pairs, pair, '&')) {
        const std::size_t equals = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : decode(pair.substr(equals + 1)));
    }
    return fields;
}

class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!certificates) {
            ASSERT_NO_THROW(certificates = std::make_unique<TestCertificates>());
        }
    }
    static void TearDownTestSuite() { certificates.reset(); }

    static ServerSetup serving(std::string body, ReplyStyle style = ReplyStyle::Whole)
    {
        return {certificates->loopback.certFile, certificates->loopback.keyFile, std::move(body),
                style};
    }

    static CheckTarget targetFor(const HttpsServer& server, std::chrono::seconds timeout = 10s)
    {
        return {server.url(), certificates->caFile, timeout};
    }

    static inline std::unique_ptr<TestCertificates> certificates;
};

// ---- the reply body

struct BodyCase
{
    const char* name;
    std::string body;
    bool newer;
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
    const HttpsServer server(serving(GetParam().body));
    EXPECT_EQ(update::postUpdateCheck(targetFor(server), {{"app_id", "5"}}), GetParam().newer);
}

// Letter case counts: "TRUE" is not the service's answer.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyBody,
    ::testing::Values(BodyCase{"True", "true", true}, BodyCase{"False", "false", false},
                      BodyCase{"Empty", "", false}, BodyCase{"One", "1", false},
                      BodyCase{"UpperCase", "TRUE", false}, BodyCase{"Capitalised", "True", false},
                      BodyCase{"LineEnd", "true\n", false},
                      BodyCase{"LeadingBlank", " true", false},
                      BodyCase{"OverLong", "true" + std::string(200, ' '), false}),
    [](const auto& info) { return info.param.name; });

// ---- the request as the service receives it

struct FormCase
{
    const char* name;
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
    const update::ScopedCheckTarget target(targetFor(server));

    EXPECT_TRUE(update::UpdateCheck(GetParam().appId, GetParam().ver, GetParam().regi));

    const std::optional<ReceivedRequest> request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/www/ssl/check.php");
    EXPECT_EQ(request->contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(decodeForm(request->body), GetParam().decoded) << request->body;
}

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
    bool listening;
    bool tls;
    bool otherHostCertificate;
    Trust trust;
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
    std::unique_ptr<HttpsServer> server;
    CheckTarget target{"https://127.0.0.1:" + std::to_string(closedPort()) + "/www/ssl/check.php",
                       certificates->caFile, 10s};
    if (row.listening) {
        server = std::make_unique<HttpsServer>(
            ServerSetup{pair.certFile, pair.keyFile, "true", ReplyStyle::Whole, 250ms, row.tls});
        target.url = server->url(row.tls ? "https" : "http");
    }
    if (row.trust == Trust::SystemStore)
        target.caFile.clear();
    else if (row.trust == Trust::OtherCa)
        target.caFile = certificates->otherCaFile;

    const auto start = Clock::now();
    EXPECT_FALSE(update::postUpdateCheck(target, {{"app_id", "5"}}));
    EXPECT_LT(Clock::now() - start, 10s);
    if (server) {
        EXPECT_FALSE(server->lastRequest());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Refused,
    ::testing::Values(RefusalCase{"NotInSystemStore", true, true, false, Trust::SystemStore},
                      RefusalCase{"SignedByAnotherCa", true, true, false, Trust::OtherCa},
                      RefusalCase{"CertificateForAnotherHost", true, true, true, Trust::TestCa},
                      RefusalCase{"PlainHttp", true, false, false, Trust::TestCa},
                      RefusalCase{"ClosedPort", false, true, false, Trust::TestCa}),
    [](const auto& info) { return info.param.name; });

// ---- the no-progress time-out

class Silent : public UpdateCheckTest, public ::testing::WithParamInterface<ReplyStyle>
{
};

TEST_P(Silent, GivesFalseOnceTheTimeOutPasses)
{
    const HttpsServer server(serving("true", GetParam()));
    const auto start = Clock::now();
    EXPECT_FALSE(update::postUpdateCheck(targetFor(server, 2s), {{"app_id", "5"}}));
    EXPECT_LT(Clock::now() - start, 30s);
}

INSTANTIATE_TEST_SUITE_P(Servers, Silent,
                         ::testing::Values(ReplyStyle::SilentBeforeHandshake,
                                           ReplyStyle::SilentAfterRequest),
                         [](const auto& info) { return silenceName(info.param); });

TEST_F(UpdateCheckTest, SlowReplyThatKeepsComingIsNotCutOff)
{
    const HttpsServer server(serving("true", ReplyStyle::Trickle));
    const auto start = Clock::now();
    EXPECT_TRUE(update::postUpdateCheck(targetFor(server, 1s), {{"app_id", "5"}}));
    const auto elapsed = Clock::now() - start;
    EXPECT_GT(elapsed, 3s) << "the reply should take several time-outs to arrive";
    EXPECT_LT(elapsed, 60s);
}

// ---- texts

struct VersionCase
{
    int major, minor, bug;
    const char* text;
};

TEST(VersionText, JoinsTheNumbersWithNothingBetween)
{
    const VersionCase cases[] = {
        {1, 2, 3, "123"}, {2, 0, 0, "200"}, {1, 10, 2, "1102"}, {11, 0, 2, "1102"}};
    for (const VersionCase& row : cases)
        EXPECT_EQ(update::VersionText(row.major, row.minor, row.bug), QLatin1String(row.text));
}

TEST(CheckTarget, IsTheBuiltInEndpointUnlessReplaced)
{
    const std::string endpoint(update::UpdateCheckEndpoint);
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/www/ssl/check.php")) << endpoint;
    {
        const update::ScopedCheckTarget scoped({"https://127.0.0.1:1/", "ca.pem", 2s});
        EXPECT_EQ(update::checkTarget().url, "https://127.0.0.1:1/");
    }
    EXPECT_EQ(update::checkTarget().url, endpoint);
    EXPECT_TRUE(update::checkTarget().caFile.empty());
    EXPECT_EQ(update::checkTarget().noProgressTimeout, 100s);
}

} // namespace
