#include "update/updatecheck.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>

namespace update {

namespace {

// Nothing longer than this can be "true": stop reading instead of buffering it.
constexpr qsizetype MaxBody = 64;

// Failures on the way, as opposed to a reply that arrived whole with an error status:
// the status is not looked at, only the body.
bool failedInTransit(QNetworkReply::NetworkError error)
{
    const bool contentStatus =
        error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError;
    const bool serverStatus =
        error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError;
    return error != QNetworkReply::NoError && !contentStatus && !serverStatus;
}

} // namespace

QString VersionText(int major, int minor, int bug)
{
    return QString::number(major) + QString::number(minor) + QString::number(bug);
}

std::string encodeForm(const FormFields& fields)
{
    // toPercentEncoding leaves exactly the unreserved bytes as they are; '+' and '&'
    // inside a value are encoded, so they arrive as themselves.
    const auto escape = [](const std::string& text) {
        return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
    };
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty())
            form += '&';
        form += escape(name) + '=' + escape(value);
    }
    return form;
}

PendingCheck::PendingCheck(const CheckTarget& target, const FormFields& fields, QObject* parent)
    : QObject(parent)
{
    const QUrl url(QString::fromStdString(target.url));
    // Only HTTPS is spoken, so nothing can move the check off TLS.
    if (url.scheme() != QLatin1String("https")) {
        QMetaObject::invokeMethod(
            this, [this] { answer(false); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Qt restarts this clock whenever the form goes out or body bytes come in, so a slow
    // answer that keeps coming runs on; the wait for the reply's headers is one stretch.
    request.setTransferTimeout(int(
        std::chrono::duration_cast<std::chrono::milliseconds>(target.noProgressTimeout).count()));

    // Certificate and host-name checks stay on; a given CA file replaces the system's
    // store instead of adding to it.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!target.caFile.empty())
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(target.caFile)));
    request.setSslConfiguration(tls);

    auto* manager = new QNetworkAccessManager(this);
    m_reply = manager->post(request, QByteArray::fromStdString(encodeForm(fields)));
    connect(m_reply, &QNetworkReply::readyRead, this, &PendingCheck::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &PendingCheck::finish);
}

PendingCheck::~PendingCheck()
{
    // Gone before the answer (the window closed, the application quits): end the
    // transfer now, without waiting for it and without answering.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool PendingCheck::takeBody()
{
    if (!m_overLong && m_reply->isReadable()) {
        m_body += m_reply->read(MaxBody + 1 - m_body.size());
        m_overLong = m_body.size() > MaxBody;
    }
    return !m_overLong;
}

void PendingCheck::readBody()
{
    if (!takeBody())
        m_reply->abort(); // finish() follows
}

void PendingCheck::finish()
{
    const bool whole = takeBody() && !failedInTransit(m_reply->error());
    // Compared whole and with letter case: " true", "true\n" and "TRUE" all mean no update.
    const bool newer = whole && m_body == "true";
    m_reply->deleteLater();
    m_reply = nullptr;
    answer(newer);
}

void PendingCheck::answer(bool newer)
{
    emit answered(newer);
    deleteLater();
}

PendingCheck* postUpdateCheck(const CheckTarget& target, const FormFields& fields, QObject* parent)
{
    return new PendingCheck(target, fields, parent);
}

PendingCheck* UpdateCheck(const QString& app_id, const QString& ver, const QString& regi,
                          QObject* parent)
{
    return postUpdateCheck(checkTarget(),
                           {{"app_id", app_id.toStdString()},
                            {"ver", ver.toStdString()},
                            {"regi", regi.toStdString()}},
                           parent);
}

} // namespace update
