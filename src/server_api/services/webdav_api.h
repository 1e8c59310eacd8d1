#pragma once

#include "server_api/network/http_client.h"
#include "server_api/services/webdav_auth.h"
#include "server_api/services/webdav_entry.h"
#include "server_api/services/webdav_multistatus.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace tavimo {

// WebDAV client: validates a server's root and lists folders with PROPFIND, authenticating with
// Basic or Digest. Made per use; the object must outlive the tasks it starts.
class WebDavApi
{
public:
    static constexpr qint64 maxBodyBytes = 16 * 1024 * 1024;
    static constexpr int maxRedirects = 5;
    static constexpr std::chrono::milliseconds listTimeout{12000};
    static constexpr std::chrono::milliseconds validateTimeout{8000};

    // Trimmed; a bare host (with path) becomes https; only http and https; empty path is "/";
    // query and fragment dropped. Throws FormatError.
    static QUrl normalizeBaseUri(QStringView text);

    // baseUri is expected to be normalised already. The HTTP client is made from the global
    // configuration at this moment.
    explicit WebDavApi(QUrl baseUri, QString password = {}, QString username = {});
    ~WebDavApi();
    WebDavApi(const WebDavApi &) = delete;
    WebDavApi &operator=(const WebDavApi &) = delete;

    const QUrl &baseUri() const { return m_baseUri; }
    WebDavAuth &auth() { return m_auth; }

    // The parsed multistatus answer; tries the address with its trailing slash toggled when
    // the first form fails. depth is 0 or 1.
    QCoro::Task<WebDavMultistatus> propfind(QUrl uri, int depth, std::chrono::milliseconds timeout);
    // The folder's children: folders first, then by lower-cased name.
    QCoro::Task<QList<WebDavEntry>> listDirectory(QUrl dirUri);
    // Completes when the root answers PROPFIND with well-formed XML.
    QCoro::Task<> validateRoot();

private:
    struct RawResponse
    {
        int status = 0;
        HttpHeaders headers;
        QByteArray body;
        QUrl url; // where the answer came from, after redirects
    };

    QCoro::Task<RawResponse> sendOnce(QUrl uri, QString authorization, QByteArray body, HttpHeaders headers,
                                      std::chrono::milliseconds timeout);
    QCoro::Task<RawResponse> send(QUrl uri, QByteArray body, HttpHeaders headers, std::chrono::milliseconds timeout);
    QCoro::Task<WebDavMultistatus> propfindOnce(QUrl uri, int depth, std::chrono::milliseconds timeout);
    QString authorizationFor(const QUrl &uri);

    QUrl m_baseUri;
    std::unique_ptr<HttpClient> m_client;
    WebDavAuth m_auth;
};

} // namespace tavimo
