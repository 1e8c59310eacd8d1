/*
 * Registers a GET handler that answers from bytes held in memory, in full or as one range, and
 * reads whole files for tests. The handler keeps its own copies, so the caller's data may go once
 * it is registered.
 */
#include "media_route.h"

#include <QFile>
#include <QRegularExpression>

namespace tavimo::test {

void serveMedia(FakeHttpServer &server, const QString &path, QByteArray bytes, QByteArray contentType)
{
    server.onHandler("GET", path, [bytes, contentType](const RecordedRequest &request) {
        static const QRegularExpression range(QStringLiteral("bytes=(\\d+)-(\\d*)"));
        FakeResponse response;
        response.headers = {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
        const auto m = range.match(QString::fromLatin1(request.header("Range")));
        // Without a first byte, as in "bytes=-500" or with no header at all, the whole content is
        // sent.
        if (!m.hasMatch()) {
            response.body = bytes;
            return response;
        }
        const qint64 start = m.captured(1).toLongLong();
        // An open or too large end stops at the last byte: of 10 bytes, "bytes=4-" and
        // "bytes=4-99" both give 4 to 9, six bytes.
        const qint64 end = m.captured(2).isEmpty() ? bytes.size() - 1 : std::min<qint64>(m.captured(2).toLongLong(), bytes.size() - 1);
        if (start >= bytes.size()) {
            response.status = 416;
            response.headers.append({"Content-Range", "bytes */" + QByteArray::number(bytes.size())});
            return response;
        }
        response.status = 206;
        response.body = bytes.mid(start, end - start + 1);
        response.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                                      + QByteArray::number(bytes.size())});
        return response;
    });
}

QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

} // namespace tavimo::test
