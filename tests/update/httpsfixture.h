#pragma once

#include "httpsserver.h"
#include "testcertificates.h"
#include "update/checktarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

// Tests against an update service on loopback: throwaway certificates for the suite, and the
// server's setup and the check's target made from them.
class HttpsServiceTest : public ::testing::Test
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
        ServerSetup setup{certificates->loopback.certFile, certificates->loopback.keyFile};
        setup.body = std::move(body);
        setup.style = style;
        return setup;
    }

    static update::CheckTarget targetFor(const HttpsServer& server,
                                         std::chrono::seconds noProgressTimeout =
                                             std::chrono::seconds(30))
    {
        return {server.url(), certificates->caFile, noProgressTimeout};
    }

    static inline std::unique_ptr<TestCertificates> certificates;
};
