/*
 * Builds the replies that the service hands to a connection, which adds the length and close
 * headers itself. The helpers differ in content type, caching and body.
 */
#include "app/services/tv_remote/tv_remote_replies.h"

#include "core/ordered_json_object.h"

#include <QJsonDocument>

namespace tavimo::tv_remote_replies {

namespace {

// Shared by all the helpers, so a new reply kind must list it too.
const std::pair<QByteArray, QByteArray> noReferrer{"referrer-policy", "no-referrer"};

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TvRemoteReply json(const QJsonObject &answer)
{
    return {200,
            {{"content-type", "application/json; charset=utf-8"}, {"cache-control", "no-store"}, noReferrer},
            compact(answer)};
}

TvRemoteReply refusal(int status, const QString &error)
{
    // The ordered object keeps "ok" ahead of "error"; QJsonObject would sort them the other way.
    return {status,
            {{"content-type", "application/json; charset=utf-8"}, noReferrer},
            OrderedJsonObject().insert(QStringLiteral("ok"), false).insert(QStringLiteral("error"), error).toCompactJson().toUtf8()};
}

TvRemoteReply text(int status, const QString &body)
{
    return {status, {{"content-type", "text/plain; charset=utf-8"}, noReferrer}, body.toUtf8()};
}

TvRemoteReply methodNotAllowed(const QByteArray &allow)
{
    // The Allow header tells the client which methods the route takes; the body stays empty.
    return {405, {{"allow", allow}, noReferrer}, {}};
}

TvRemoteReply page(const QByteArray &contentType, QByteArray body)
{
    return {200, {{"content-type", contentType}, {"cache-control", "no-store"}, noReferrer}, std::move(body)};
}

} // namespace tavimo::tv_remote_replies
