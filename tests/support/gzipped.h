#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace tavimo::test {

// The data as one gzip member, made by the gzip program as a server's would be.
inline QByteArray gzipped(const QByteArray &data)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    gzip.write(data);
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    return gzip.readAllStandardOutput();
}

} // namespace tavimo::test
