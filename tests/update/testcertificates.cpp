/*
 * Builds a set of throwaway certificates by running the openssl command-line tool and writing its
 * output into the object's temporary folder. The constructor first makes two self-signed CAs, then
 * two server certificates signed by the first CA. That order matters, because makeServer reads
 * ca.pem and ca.key, which only makeCa("ca") writes. Every run goes through runOpenssl, which
 * throws on failure, so a constructed object has had every openssl run succeed.
 */
#include "testcertificates.h"

#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

namespace {

void runOpenssl(const QStringList& arguments)
{
    // The tool is looked up on PATH on every call; a missing tool throws before any process
    // starts.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty())
        throw std::runtime_error("openssl not found");
    QProcess openssl;
    // Merging stderr into stdout lets a failure message carry openssl's own complaint.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(program, arguments);
    // A run that does not start, takes more than 30 s, crashes or exits non-zero throws, so no
    // later step works from a half-written file.
    if (!openssl.waitForStarted() || !openssl.waitForFinished(30000))
        throw std::runtime_error("openssl did not run");
    const QByteArray output = openssl.readAll();
    if (openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + output.toStdString());
}

QStringList newKey(const QString& keyFile)
{
    // These are the arguments both kinds of certificate share: a fresh P-256 key written
    // unencrypted (-nodes) to keyFile, and two days of validity.
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile,
            QStringLiteral("-days"),
            QStringLiteral("2")};
}

} // namespace

TestCertificates::TestCertificates()
{
    // Fails before any openssl run if the temporary folder could not be made.
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    makeCa(QStringLiteral("ca"));
    makeCa(QStringLiteral("other-ca"));
    caFile = path(QStringLiteral("ca.pem"));
    otherCaFile = path(QStringLiteral("other-ca.pem"));
    loopback = makeServer(QStringLiteral("loopback"), QStringLiteral("IP:127.0.0.1"));
    otherHost =
        makeServer(QStringLiteral("other-host"), QStringLiteral("DNS:update.tessaline.invalid"));
}

std::string TestCertificates::path(const QString& name) const
{
    return dir_.filePath(name).toStdString();
}

void TestCertificates::makeCa(const QString& name)
{
    // Without -CA, req -x509 signs with the new key itself, which gives a self-signed root whose
    // CN is the file's base name.
    runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
               newKey(dir_.filePath(name + QStringLiteral(".key"))) +
               QStringList{QStringLiteral("-out"), dir_.filePath(name + QStringLiteral(".pem")),
                           QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
}

KeyPair TestCertificates::makeServer(const QString& name, const QString& subjectAltName)
{
    const QString cert = dir_.filePath(name + QStringLiteral(".pem"));
    const QString key = dir_.filePath(name + QStringLiteral(".key"));
    // Adding -CA and -CAkey makes req -x509 sign with the first CA instead of self-signing. The
    // basicConstraints extension marks the result as a leaf certificate.
    runOpenssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey(key) +
               QStringList{QStringLiteral("-out"), cert, QStringLiteral("-subj"),
                           QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=") + subjectAltName,
                           QStringLiteral("-addext"),
                           QStringLiteral("basicConstraints=critical,CA:FALSE"),
                           QStringLiteral("-CA"), dir_.filePath(QStringLiteral("ca.pem")),
                           QStringLiteral("-CAkey"), dir_.filePath(QStringLiteral("ca.key"))});
    return {cert.toStdString(), key.toStdString()};
}
