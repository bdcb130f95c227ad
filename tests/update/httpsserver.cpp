#include "httpsserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// However a test goes, the server gives up after this.
constexpr auto Lifetime = std::chrono::seconds(60);

// Port 0 lets the kernel choose a free port.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Reads back the port the kernel gave a socket that was bound to port 0.
int boundPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// Casting to `unsigned char` keeps `std::tolower` defined for bytes above 127.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of a header in a raw header block, or "".
std::string headerValue(const std::string& head, const std::string& name)
{
    const std::string lower = lowered(head);
    // Both texts are lowered, so the match ignores case. Because the name must follow a CRLF, only
    // header lines match, not the request line. Lowering keeps every byte in place, so positions
    // found in `lower` also hold in `head`.
    const std::size_t at = lower.find("\r\n" + lowered(name) + ":");
    if (at == std::string::npos)
        return {};
    std::size_t begin = at + 2 + name.size() + 1;
    while (begin < head.size() && head[begin] == ' ')
        ++begin;
    // The last header has no CRLF after it, because the head stops before the blank line. `find`
    // then returns npos, and `substr` takes the rest. For example, "\r\nContent-Length: 12" yields
    // "12".
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

// Reads one request with a Content-Length body; nullopt when the client
// leaves early or sends more than a check ever would.
template <typename Read> std::optional<ReceivedRequest> readRequest(Read read)
{
    constexpr std::size_t Limit = 64 * 1024;
    std::string data;
    char buffer[4096];
    std::size_t headEnd;
    // Reads until the blank line that ends the headers. The size check comes before each append.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int got = read(buffer, static_cast<int>(sizeof buffer));
        if (got <= 0 || data.size() > Limit)
            return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head = data.substr(0, headEnd);
    ReceivedRequest request;
    // For "POST /www/ssl/check.php HTTP/1.1", the method is the text before the first space and
    // the path lies between the two spaces.
    const std::size_t firstBlank = head.find(' ');
    const std::size_t secondBlank = head.find(' ', firstBlank + 1);
    request.method = head.substr(0, firstBlank);
    request.path = head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    request.contentType = headerValue(head, "Content-Type");
    const std::string length = headerValue(head, "Content-Length");
    // With no Content-Length header, the body is taken as empty.
    const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    if (bodyLength > Limit)
        return std::nullopt;
    // Bytes already read past the blank line are the start of the body.
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < bodyLength) {
        const int got = read(buffer, static_cast<int>(sizeof buffer));
        if (got <= 0)
            return std::nullopt;
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

} // namespace

HttpsServer::HttpsServer(ServerSetup setup) : setup_(std::move(setup))
{
    // A client that hangs up mid-reply must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);

    // With `tls` false, no context is made and the same port serves plain HTTP.
    if (setup_.tls) {
        context_.reset(SSL_CTX_new(TLS_server_method()));
        if (!context_ ||
            SSL_CTX_use_certificate_chain_file(context_.get(), setup_.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_.get(), setup_.keyFile.c_str(), SSL_FILETYPE_PEM) !=
                1)
            throw std::runtime_error("cannot load the server certificate");
    }

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The listener binds to port 0, and the constructor reads the chosen port back into `port_`.
    const sockaddr_in address = loopback(0);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0) {
        if (listener_ >= 0)
            close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = boundPort(listener_);
    // The thread starts only after `port_` is known, so `url()` is correct as soon as the
    // constructor returns.
    thread_ = std::thread(&HttpsServer::run, this);
}

HttpsServer::~HttpsServer()
{
    // The run loop and the hold loop both see `stop_` within one 50 ms poll. Joining the thread
    // before closing the listener keeps the thread from polling a closed descriptor.
    stop_ = true;
    thread_.join();
    close(listener_);
}

std::string HttpsServer::url(const std::string& scheme) const
{
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/www/ssl/check.php";
}

std::optional<ReceivedRequest> HttpsServer::lastRequest() const
{
    // The server thread writes `request_`, so the copy is taken under the same lock.
    const std::lock_guard lock(mutex_);
    return request_;
}

void HttpsServer::run()
{
    const auto end = Clock::now() + Lifetime;
    while (!stop_ && Clock::now() < end) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms timeout lets the loop recheck `stop_` and the lifetime even when no client
        // connects.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Clients are served one at a time, so a held client delays the next accept until it is
        // done.
        serve(client);
        close(client);
    }
}

// Drains and ignores whatever the client sends until it hangs up, the server
// stops or `until` turns true.
bool HttpsServer::holdUntilClientLeaves(int socket, const std::atomic<bool>* until)
{
    char buffer[4096];
    while (!stop_ && !(until && *until)) {
        pollfd waiting{socket, POLLIN, 0};
        // `recv` returning 0, an orderly close, or less than 0, an error, counts as a hang-up. Any
        // data that arrives is discarded.
        if (poll(&waiting, 1, 50) > 0 && recv(socket, buffer, sizeof buffer, 0) <= 0) {
            ++hangUps_;
            return false;
        }
    }
    // True only when `until` turned true while the server was still running.
    return !stop_;
}

void HttpsServer::serve(int socket)
{
    if (setup_.style == ReplyStyle::SilentBeforeHandshake) {
        holdUntilClientLeaves(socket);
        return;
    }

    // A client that stalls cannot hold the server for long.
    const timeval limit{5, 0};
    // With the 5 s receive timeout, a stalled read fails, so `readRequest` returns nullopt.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    std::unique_ptr<SSL, decltype(&SSL_free)> tls(nullptr, &SSL_free);
    if (setup_.tls) {
        tls.reset(SSL_new(context_.get()));
        // When the handshake fails, the function returns, and `run` closes the socket.
        if (!tls || SSL_set_fd(tls.get(), socket) != 1 || SSL_accept(tls.get()) != 1)
            return;
    }
    const auto read = [&](char* buffer, int size) {
        return tls ? SSL_read(tls.get(), buffer, size)
                   : static_cast<int>(recv(socket, buffer, static_cast<std::size_t>(size), 0));
    };
    const auto write = [&](const char* data, int size) {
        return tls ? SSL_write(tls.get(), data, size)
                   : static_cast<int>(send(socket, data, static_cast<std::size_t>(size), 0));
    };

    const std::optional<ReceivedRequest> request = readRequest(read);
    if (!request)
        return;
    {
        const std::lock_guard lock(mutex_);
        // The request is stored before the count rises. A test that sees `requestCount()` reach 1
        // and then calls `lastRequest()` therefore finds it.
        request_ = request;
    }
    ++requests_;
    if (setup_.style == ReplyStyle::SilentAfterRequest) {
        holdUntilClientLeaves(socket);
        return;
    }
    // A Held server answers only after `release()`. If the client leaves or the server stops
    // first, no reply is sent.
    if (setup_.style == ReplyStyle::Held && !holdUntilClientLeaves(socket, &released_))
        return;

    // For the defaults, the reply is "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ntrue".
    std::string reply = "HTTP/1.1 " + setup_.status +
                        "\r\nContent-Length: " + std::to_string(setup_.body.size()) + "\r\n";
    if (!setup_.location.empty())
        reply += "Location: " + setup_.location + "\r\n";
    reply += "\r\n";
    if (setup_.style == ReplyStyle::Trickle) {
        if (write(reply.data(), static_cast<int>(reply.size())) <= 0)
            return;
        for (const char byte : setup_.body) {
            // Each byte waits one interval first, so a 4-byte body at 250 ms takes about one
            // second.
            std::this_thread::sleep_for(setup_.trickleInterval);
            if (stop_ || write(&byte, 1) != 1)
                return;
        }
    } else if (reply += setup_.body; write(reply.data(), static_cast<int>(reply.size())) <= 0) {
        return;
    }
    // `answered_` turns true only after the whole reply has been written.
    answered_ = true;
    if (tls)
        SSL_shutdown(tls.get());
}

// Binds a socket to port 0 to learn a free port, then closes it, so nothing listens on the port it
// returns.
int closedPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (probe < 0)
        throw std::runtime_error("cannot make a socket");
    const bool bound =
        bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int port = bound ? boundPort(probe) : 0;
    close(probe);
    if (!bound)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    return port;
}
