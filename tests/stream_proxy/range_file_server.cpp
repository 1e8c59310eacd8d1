/*
 * Builds a handler that answers requests from one block of bytes and lets the Range header decide
 * between the whole body, a slice and a 416.
 */
#include "range_file_server.h"

#include <QRegularExpression>

namespace tavimo::test {

FakeHandler rangeServing(QByteArray content, QByteArray contentType)
{
    // Captures copies, so the handler can outlive the arguments it was built from.
    return [content, contentType](const RecordedRequest &request) {
        FakeResponse r;
        r.headers = {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
        const QByteArray range = request.header("Range");
        // Takes one range with a start. A suffix range such as "bytes=-500" or a list of ranges
        // does not match and gets the whole body with 200.
        static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
        const auto m = re.match(QString::fromLatin1(range));
        if (!m.hasMatch()) {
            r.status = 200;
            r.body = content;
            return r;
        }
        const qint64 start = m.captured(1).toLongLong();
        qint64 end = m.captured(2).isEmpty() ? content.size() - 1 : m.captured(2).toLongLong();
        // An end past the content is cut back: of 5000 bytes, "bytes=4990-9999" gives 4990 to
        // 4999, ten bytes.
        end = std::min<qint64>(end, content.size() - 1);
        if (start >= content.size()) {
            r.status = 416;
            r.headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(content.size()));
            return r;
        }
        r.status = 206;
        r.body = content.mid(start, end - start + 1);
        r.headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/'
                                               + QByteArray::number(content.size()));
        return r;
    };
}

} // namespace tavimo::test
