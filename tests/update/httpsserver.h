#pragma once

// A small HTTPS server on 127.0.0.1 for the update-check tests. It runs on a
// thread of its own, so it goes on serving whatever the test's thread does; it
// answers every connection with one canned reply, counts and keeps the requests
// it read, and stops when destroyed or after a minute, whichever comes first.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct ReceivedRequest
{
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
};

enum class ReplyStyle {
    Whole,                 // the reply in one write
    Trickle,               // the headers, then the body one byte at a time
    SilentBeforeHandshake, // accepts the connection, then never speaks
    SilentAfterRequest,    // reads the request, then never answers
    Held,                  // reads the request, answers once release() is called
};

struct ServerSetup
{
    std::string certFile;
    std::string keyFile;
    std::string body = "true";
    ReplyStyle style = ReplyStyle::Whole;
    std::chrono::milliseconds trickleInterval{250};
    bool tls = true; // false: plain HTTP on the same port
    std::string status = "200 OK";
    std::string location{}; // sent as a Location header when not empty
};

class HttpsServer
{
public:
    explicit HttpsServer(ServerSetup setup);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // The service's real path on this server, by address.
    std::string url(const std::string& scheme = "https") const;
    std::optional<ReceivedRequest> lastRequest() const;
    int requestCount() const { return requests_; }
    // Lets a Held server answer.
    void release() { released_ = true; }
    bool answered() const { return answered_; }
    // Clients that hung up while the server held or withheld its answer.
    int hangUps() const { return hangUps_; }

private:
    void run();
    void serve(int socket);
    // False when the client left or the server stops first.
    bool holdUntilClientLeaves(int socket, const std::atomic<bool>* until = nullptr);

    ServerSetup setup_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, &SSL_CTX_free};
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> answered_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> hangUps_{0};
    mutable std::mutex mutex_;
    std::optional<ReceivedRequest> request_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closedPort();
