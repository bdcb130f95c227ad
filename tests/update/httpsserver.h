#pragma once

// A small HTTPS server on 127.0.0.1 for the update-check tests. The check
// blocks its caller, so the server runs on a thread of its own; it answers
// every connection with one canned reply, keeps the last request it read, and
// stops when destroyed or after a minute, whichever comes first.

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
    Trickle,               // the reply one byte at a time, headers included
    SilentBeforeHandshake, // accepts the connection, then never speaks
    SilentAfterRequest,    // reads the request, then never answers
};

struct ServerSetup
{
    std::string certFile;
    std::string keyFile;
    std::string body = "true";
    ReplyStyle style = ReplyStyle::Whole;
    std::chrono::milliseconds trickleInterval{250};
    bool tls = true; // false: plain HTTP on the same port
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

private:
    void run();
    void serve(int socket);
    void holdUntilClientLeaves(int socket);

    ServerSetup setup_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, &SSL_CTX_free};
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<ReceivedRequest> request_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closedPort();
