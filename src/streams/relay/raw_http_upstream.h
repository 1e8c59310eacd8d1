#pragma once

#include "core/cancel_token.h"
#include "server_api/network/tavimo_http_client_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QList>
#include <QNetworkProxy>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;
class QTimer;

namespace tavimo {

// One HTTP/1.1 exchange on a socket of its own, read in this thread. The relay uses it instead of
// QNetworkAccessManager, whose worker thread and per-packet hand-over cost more than half of the
// loopback throughput. The body is a QIODevice (chunked framing decoded) whose reads pace the
// upstream socket. Connections are never reused ("Connection: close").
class RawHttpUpstream : public QIODevice
{
    Q_OBJECT
public:
    static constexpr qint64 socketBufferBytes = 4 * 1024 * 1024;

    ~RawHttpUpstream() override;

    // Connects (through the configured proxy choice and TLS policy), sends the request and reads
    // the head, passing over interim (1xx) answers. Throws NetworkError for transport failures,
    // TLS refusals, broken heads and transfer codings other than chunked. At most readBufferBytes
    // of body wait here unread; beyond that the peer is left to wait. A body read through this
    // device ends as failed when the peer sends nothing for the configuration's idle time while
    // the reader waits for it. Once cancel fires, a connect or head still awaited fails at once.
    static QCoro::Task<std::unique_ptr<RawHttpUpstream>> open(TavimoHttpClientConfig config, QByteArray method,
                                                              QUrl url, QList<std::pair<QByteArray, QByteArray>> headers,
                                                              qint64 readBufferBytes = socketBufferBytes,
                                                              CancelToken cancel = {});

    // A response head (without its final blank line) as the relay accepts it: lines end at
    // CR LF only, a three-digit status, no control character in the reason or a header value,
    // and at most one Content-Length, in digits, that fits in 64 bits. None for anything else,
    // which the relay answers with 502.
    struct ParsedHead
    {
        int status = 0;
        QByteArray reason;
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::optional<qint64> contentLength;
        QList<QByteArray> transferCodings; // of every Transfer-Encoding line, in order, lower case
    };
    static std::optional<ParsedHead> parseResponseHead(QByteArrayView head);

    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const QList<std::pair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray header(QByteArrayView name) const;
    // True once the whole body has been read (or the peer ended it).
    bool finishedBody() const;
    bool failed() const { return m_failed; }
    void abortConnection();

    struct Descriptor
    {
        int fd = -1;          // a duplicate the caller owns and closes
        QByteArray buffered;  // body bytes already read from the connection
        qint64 remaining = 0; // body bytes still to come; -1: until the peer closes
        std::chrono::milliseconds idleLimit{0}; // this connection's idle limit, for the new reader
    };
    // Hands the body's connection over to a reader of its own and leaves this object without one.
    // Only a plain TCP connection (no TLS, no proxy) whose body is framed by Content-Length or by
    // the peer closing qualifies; otherwise nothing changes and the body is read through this device.
    std::optional<Descriptor> takeDescriptor();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    RawHttpUpstream() = default;
    void onSocketData();
    bool readsSocketDirectly() const;
    bool decodeChunks();
    // The body ends as the upstream's fault: its chunk framing cannot be trusted any further.
    bool failChunks();
    void watchForStall(bool arrived);
    void onStall();

    QPointer<QAbstractSocket> m_socket; // not QTcpSocket: it still signals from ~QAbstractSocket
    int m_status = 0;
    QByteArray m_reason;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QByteArray m_raw;     // undecoded bytes from the socket
    QByteArray m_decoded; // decoded body bytes not yet read
    enum class Framing { Length, Chunked, UntilClose, None } m_framing = Framing::None;
    qint64 m_remaining = 0; // Length: body bytes still to come; Chunked: bytes left in this chunk
    bool m_chunkedDone = false;
    bool m_peerClosed = false;
    bool m_failed = false;
    qint64 m_bufferBytes = socketBufferBytes;
    QTimer *m_stallTimer = nullptr;
};

} // namespace tavimo
