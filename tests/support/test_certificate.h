#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace tavimo::test {

// A self-signed certificate for 127.0.0.1 and localhost, made once per test process.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
    QByteArray certificatePem;
    QByteArray keyPem;

    static const TestCertificate &shared();
    static TestCertificate make(const QByteArray &commonName = "127.0.0.1");
};

} // namespace tavimo::test
