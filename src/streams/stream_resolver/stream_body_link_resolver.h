#pragma once

#include "streams/stream_resolver/stream_headers.h"
#include "streams/strm/strm_target.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tavimo {

class Clock;

// Reads the real media link out of a small text or JSON answer of a web endpoint.
class StreamBodyLinkResolver
{
public:
    static constexpr qint64 maxBodyBytes = 16384;
    static constexpr std::chrono::seconds openLimit{4};
    static constexpr std::chrono::seconds responseLimit{4};

    // The link and the headers the document gives for it, or none; never throws.
    static QCoro::Task<std::optional<StrmTarget>> resolve(QUrl uri, StreamHeaders headers);
    // Only network links come out: text from a server never names a local file.
    static std::optional<StrmTarget> extractFromText(QStringView text, const QUrl &base);

    // Time source of the request limits; nullptr restores the system clock.
    static void setClock(Clock *clock);

private:
    static QCoro::Task<std::optional<QByteArray>> httpGetLimited(QUrl uri, StreamHeaders headers);
    static std::optional<StrmTarget> extractAnyLink(QStringView text, const QUrl &base);
    static std::optional<QString> findUrlInJson(const QJsonValue &value);
    static bool looksLikeUrl(QStringView text);
    static std::optional<QString> resolveMaybeRelative(const QUrl &base, QStringView text);
    static QString rewriteLocalhostToBaseHost(const QUrl &base, const QString &link);
};

} // namespace tavimo
