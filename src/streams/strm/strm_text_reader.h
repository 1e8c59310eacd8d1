#pragma once

#include "streams/stream_resolver/stream_headers.h"
#include "streams/stream_resolver/stream_resolve_request.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace tavimo {

// Reads the start of an STRM text from a byte stream, an HTTP(S) URL or a file.
class StrmTextReader
{
public:
    static constexpr qint64 maxContentBytes = 65536;
    // One byte more than is used tells whether the content was cut.
    static constexpr qint64 readCapBytes = maxContentBytes + 1;
    static constexpr int maxRedirects = 5;

    struct Result
    {
        QString text;
        bool truncated = false; // longer than maxContentBytes and cut there
    };

    // None when nothing could be read; never throws.
    static QCoro::Task<std::optional<Result>> read(QString source, StreamHeaders headers, ByteChunkStream readStream);

private:
    static QCoro::Task<std::optional<QByteArray>> httpGetLimited(QUrl uri, StreamHeaders headers, qint64 maxBytes);
    static QCoro::Task<QByteArray> readBytesFromStream(ByteChunkStream stream, qint64 maxBytes);
    static std::optional<QByteArray> readFile(const QString &source, qint64 maxBytes);
};

} // namespace tavimo
