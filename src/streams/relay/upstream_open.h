#pragma once

#include "core/cancel_token.h"
#include "core/url_origin.h"
#include "server_api/network/http_client.h"

#include <QCoroTask>

#include <memory>

namespace tavimo {

class RawHttpUpstream;

struct UpstreamRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    int maxRedirects = 5;
    // The product's user agent from the shared configuration; otherwise none of the product's,
    // so that a stored User-Agent header or the HTTP default speaks for the player.
    bool productUserAgent = false;
    // For openRawUpstream: fired when the answer is no longer wanted (the player left), which ends
    // a connect or a wait for the head at once instead of at their limits.
    CancelToken cancel;

    // Replaces any value set before under the same name (case-insensitive).
    void setHeader(const QByteArray &name, const QByteArray &value);
};

// Opens a relayed upstream request and resolves once its head has arrived. Redirects are followed
// here (at most maxRedirects) so that credentials never cross to another origin: every credential
// header (core/credential_headers.h) is dropped on a hop to a different scheme, host or port.
// Bodies are never re-encoded (identity encoding) and no stall limit applies, since the reader
// paces the transfer. Throws NetworkError for transport failures and redirect loops.
QCoro::Task<ReplyPtr> openUpstream(HttpClient &client, UpstreamRequest request);

// The same on a connection read in this thread (RawHttpUpstream), with the application's proxy
// and TLS settings; at most readBufferBytes of body are held unread per connection.
QCoro::Task<std::unique_ptr<RawHttpUpstream>> openRawUpstream(UpstreamRequest request, qint64 readBufferBytes);

bool isCredentialHeader(const QByteArray &name);
bool isRedirectStatus(int status);

} // namespace tavimo
