#pragma once

#include "core/cancel_token.h"
#include "server_api/network/tavimo_http_client_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <memory>

class QNetworkAccessManager;

namespace tavimo {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Limit for the whole exchange; zero means none.
    std::chrono::milliseconds timeout{0};
    // Redirects are followed (at most 5, never from https to http); a request with credential
    // headers follows them hop by hop and drops those headers on a hop to another origin. False
    // hands 3xx answers to the caller.
    bool followRedirects = true;
    // Overrides the configuration's idle (no bytes received) limit; zero disables it, which
    // streaming readers that apply back-pressure need.
    std::optional<std::chrono::milliseconds> stallTimeout;
    // For a URL whose host was replaced by an address the caller resolved and checked itself:
    // the name the server's certificate must carry (the caller also sends the Host header).
    QString peerVerifyName;
    // When it fires the exchange is aborted (the connection closed), and it throws
    // NetworkError of kind Aborted.
    CancelToken cancel;
    // How far the library reads the body ahead of the caller, who then reads it as it arrives
    // (readReplyBody): past it the connection waits, so that a reader whose loop is busy never
    // holds more. Zero means no bound. It only takes effect before the request goes out.
    // Such a request also asks for gzip or deflate itself, unless it names its own
    // Accept-Encoding, and the reader inflates the body (a stream cut short fails as a transfer).
    qint64 readBufferBytes = 0;
};

struct HttpResponse
{
    int status = 0;
    QByteArray reason;
    HttpHeaders headers; // as received; repeated names stay separate where the library allows
    QByteArray body;
    QUrl url; // final URL after redirects

    QByteArray header(QByteArrayView name) const; // first value, case-insensitive name
    QList<QByteArray> headerValues(QByteArrayView name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

// Thrown when a body exceeds the cap a caller set.
class ResponseTooLargeError : public std::exception
{
public:
    explicit ResponseTooLargeError(qint64 limit);
    qint64 limit() const { return m_limit; }
    const char *what() const noexcept override { return m_text.constData(); }

private:
    qint64 m_limit;
    QByteArray m_text;
};

struct DeleteLater
{
    void operator()(QObject *o) const;
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// An HTTP client made from one configuration: user agent, timeouts, per-host connection limit,
// proxy choice and certificate policy are fixed at creation.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(TavimoHttpClientConfig config, QObject *parent = nullptr);
    ~HttpClient() override;

    const TavimoHttpClientConfig &config() const { return m_config; }
    QNetworkAccessManager *manager() const { return m_manager; }

    // Low level: starts the request (after waiting for a per-host slot when the configuration limits
    // connections) and hands over the reply while its body still streams. A credentialed request
    // that follows redirects comes back once the final hop's head has arrived.
    QCoro::Task<ReplyPtr> start(HttpRequest request);

    // Request level: the whole body. Transport failures throw NetworkError; HTTP error statuses
    // are returned, not thrown. maxBodyBytes < 0 means no cap.
    QCoro::Task<HttpResponse> send(HttpRequest request, qint64 maxBodyBytes = -1);

    // Turns a finished reply's transport failure into NetworkError (no-op for HTTP statuses).
    static void throwIfTransportError(QNetworkReply *reply);
    static HttpResponse responseHead(QNetworkReply *reply);
    // Resumes once the reply's final head has arrived (never a redirect the library still follows)
    // or the reply has finished, whichever is first.
    static QCoro::Task<> waitForHead(QNetworkReply *reply);

private:
    struct SlotAwaiter;
    QCoro::Task<ReplyPtr> startOne(HttpRequest request);
    QNetworkRequest buildRequest(const HttpRequest &request) const;
    void trackSlot(QNetworkReply *reply, const QString &hostKey);
    void armConnectTimer(QNetworkReply *reply);

    TavimoHttpClientConfig m_config;
    QNetworkAccessManager *m_manager;
    QHash<QString, int> m_activePerHost;
    // Requests waiting for a connection slot, per host, oldest first.
    QHash<QString, QList<std::coroutine_handle<>>> m_slotWaiters;
};

} // namespace tavimo
