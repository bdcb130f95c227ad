// The update service for the stall measure, in a process of its own so that none of its work
// lands in the program measured: HTTPS on 127.0.0.1, it reads each request and answers "true"
// only after holding it for the given time. Prints its port, then serves until it is ended.

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Whether a whole request, headers and Content-Length body, has arrived.
bool complete(const QByteArray& request)
{
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    qsizetype length = 0;
    for (const QByteArray& line : request.left(headEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    return request.size() >= headEnd + 4 + length;
}

QByteArray readFile(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: holdserver CERT KEY HOLD_MS\n");
        return 2;
    }
    const int holdMs = QByteArray(argv[3]).toInt();

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readFile(argv[1])));
    tls.setPrivateKey(QSslKey(readFile(argv[2]), QSsl::Ec));
    QSslServer server;
    server.setSslConfiguration(tls);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "holdserver: cannot listen on 127.0.0.1\n");
        return 1;
    }

    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            const auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, holdMs] {
                const bool before = complete(*received);
                *received += socket->readAll();
                if (before || !complete(*received))
                    return;
                QTimer::singleShot(holdMs, Qt::PreciseTimer, socket, [socket] {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n"
                                  "\r\ntrue");
                    socket->disconnectFromHost();
                });
            });
        }
    });

    std::printf("%d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
