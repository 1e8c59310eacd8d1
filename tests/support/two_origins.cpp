/*
 * Turns the requests a server recorded into readable lines about credentials, so a test can
 * compare the result with an empty list. One request can give several lines, and the values
 * themselves are left out.
 */
#include "two_origins.h"

#include "core/credential_headers.h"

#include <QUrlQuery>

namespace tavimo::test {

QStringList TwoOrigins::credentialsSeenBy(const FakeHttpServer &server)
{
    QStringList seen;
    for (const RecordedRequest &request : server.requests()) {
        for (const auto &[name, value] : request.headers)
            if (isCredentialHeaderName(QByteArrayView(name)))
                seen.append(request.path + u' ' + QString::fromLatin1(name));
        const QUrlQuery query(QString::fromLatin1(request.rawQuery));
        // Keys are compared decoded, so api%5Fkey counts as well.
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
            if (key.compare(u"api_key", Qt::CaseInsensitive) == 0)
                seen.append(request.path + u' ' + key);
    }
    return seen;
}

} // namespace tavimo::test
