#pragma once

// Throwaway certificates for the loopback HTTPS server, made with the openssl
// tool in a temporary folder that goes away with the object.

#include <QTemporaryDir>

#include <string>

struct KeyPair
{
    std::string certFile;
    std::string keyFile;
};

class TestCertificates
{
public:
    TestCertificates(); // throws when openssl fails

    std::string caFile;      // the CA that signed both server certificates
    std::string otherCaFile; // a CA that signed nothing we serve
    KeyPair loopback;        // for 127.0.0.1
    KeyPair otherHost;       // for update.tessaline.invalid only

private:
    std::string path(const QString& name) const;
    void makeCa(const QString& name);
    KeyPair makeServer(const QString& name, const QString& subjectAltName);

    QTemporaryDir dir_;
};
