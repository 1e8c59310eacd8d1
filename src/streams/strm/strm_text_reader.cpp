/*
 * Fetches the start of an STRM text and decodes it as UTF-8. read() prefers a stream, then an
 * HTTP(S) address, then a file, and asks for at most 65537 bytes. A standard exception or a
 * missing answer from the chosen source ends as no result; there is no second attempt with another
 * source.
 */
#include "streams/strm/strm_text_reader.h"

#include "streams/relay/upstream_open.h"
#include "streams/stream_resolver/stream_url_rules.h"
#include "server_api/network/reply_body_reader.h"
#include "server_api/network/tavimo_http_client_factory.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tavimo {

QCoro::Task<std::optional<StrmTextReader::Result>> StrmTextReader::read(QString source, StreamHeaders headers,
                                                                        ByteChunkStream readStream)
{
    std::optional<QByteArray> bytes;
    try {
        if (readStream) {
            bytes = co_await readBytesFromStream(std::move(readStream), readCapBytes);
        } else if (const auto url = StreamUrlRules::parse(source); url && StreamUrlRules::isHttpUrl(*url)) {
            bytes = co_await httpGetLimited(*url, headers, readCapBytes);
        } else {
            bytes = readFile(source, readCapBytes);
        }
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (!bytes)
        co_return std::nullopt;

    Result result;
    // 65536 bytes count as complete. With 65537 the extra byte proves there was more, and the
    // content is cut back to 65536.
    result.truncated = bytes->size() > maxContentBytes;
    if (result.truncated)
        bytes->truncate(maxContentBytes);
    QStringDecoder decoder(QStringDecoder::Utf8); // malformed sequences become U+FFFD
    result.text = decoder.decode(*bytes);
    co_return result;
}

std::optional<QByteArray> StrmTextReader::readFile(const QString &source, qint64 maxBytes)
{
    // Accepts a plain path or a file URL; a URL that yields no local path is tried as it was
    // written.
    QString path = source.trimmed();
    if (const auto url = StreamUrlRules::parse(path); url && url->scheme().compare(u"file", Qt::CaseInsensitive) == 0) {
        const QString local = url->toLocalFile();
        if (!local.isEmpty())
            path = local;
    }
    // Missing paths and directories stop here. An empty file passes and gives empty bytes, which
    // read() treats as a result with empty text and not as a failure.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(maxBytes);
}

QCoro::Task<std::optional<QByteArray>> StrmTextReader::httpGetLimited(QUrl uri, StreamHeaders headers, qint64 maxBytes)
{
    auto client = TavimoHttpClientFactory::createClient();
    QUrl current = uri;
    // Redirects are followed here rather than by the library, so that credentials stay with
    // their origin and only HTTP(S) targets are fetched.
    for (int redirects = 0;; ++redirects) {
        HttpRequest request;
        request.url = current;
        request.followRedirects = false;
        StreamHeaders::setWireHeader(request.headers, QStringLiteral("Accept"), QStringLiteral("text/plain, */*"));
        // Every hop starts from the full headers and is compared with the first address, not with
        // the previous hop. Headers removed for a foreign origin are therefore available again if
        // a redirect leads back.
        const StreamHeaders hopHeaders = StreamUrlRules::stripSensitiveHeadersIfCrossOrigin(headers, uri, current);
        hopHeaders.addTrimmedTo(request.headers);

        request.readBufferBytes = bodyReadBufferBytes;
        auto starting = client->start(std::move(request));
        ReplyPtr reply = co_await starting;
        co_await waitForReplyStage(reply.get(), ReplyStage::Head);
        HttpClient::throwIfTransportError(reply.get());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The counter runs from 0, so five redirects are followed; a sixth falls through to the
        // status test and gives none.
        if (isRedirectStatus(status) && redirects < maxRedirects) {
            const QUrl location = QUrl(QString::fromUtf8(reply->rawHeader("Location")).trimmed());
            // Location may be relative and is resolved against the current address. An empty one
            // would resolve to that same address, so it is rejected below.
            const QUrl next = current.resolved(location);
            reply->abort();
            if (location.isEmpty() || !StreamUrlRules::isHttpUrl(next))
                co_return std::nullopt;
            current = next;
            continue;
        }
        // Only 200 counts as an answer; other successful codes, such as 204 or 206, give none.
        if (status != 200) {
            reply->abort();
            co_return std::nullopt;
        }
        const BoundedBody body = co_await readBoundedBody(reply.get(), maxBytes, OverCap::Truncate);
        // A body cut short by the transport is no answer; one cut at the cap is its start.
        if (!body.overCap)
            HttpClient::throwIfTransportError(reply.get());
        reply->abort();
        co_return body.bytes;
    }
}

// Stops at the cap or when the stream yields none; an empty chunk does not end it. With 60000
// bytes held and a cap of 65537, a chunk of 10000 contributes only its first 5537.
QCoro::Task<QByteArray> StrmTextReader::readBytesFromStream(ByteChunkStream stream, qint64 maxBytes)
{
    QByteArray bytes;
    while (bytes.size() < maxBytes) {
        auto next = stream();
        const std::optional<QByteArray> chunk = co_await next;
        if (!chunk)
            break;
        bytes += chunk->left(maxBytes - bytes.size());
    }
    co_return bytes;
}

} // namespace tavimo
