#pragma once

#include "server_api/services/media_item.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tavimo::detail_format {

// An ISO 8601 date or date-time (any number of fraction digits); none when it does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// "1023 B", "1 KB", "2 MB", "1.0 GB"; empty for absent, unparsable or non-positive values.
QString fmtSize(const QJsonValue &value);
QString fmtMbps(std::optional<qint64> bits);
QString fmtKbps(std::optional<qint64> bits);
// Local "2023/5/7 08:05"; none when absent or not a date-time.
std::optional<QString> fmtAdded(const QJsonValue &value);
QString yn(const QJsonValue &value);

qint64 gcd(qint64 a, qint64 b);
QString formatAspectRatioValue(double x, std::optional<qint64> width = {}, std::optional<qint64> height = {});
std::optional<QString> formatVideoAspectRatio(const QJsonObject &stream);

// "1h 2m 5s" from an hour on, else "0m 59s".
QString fmt(std::chrono::microseconds duration);
// The year of the premiere date, else its first four characters, else empty.
QString mediaYearText(const MediaItem &item);
// "2023/5/7" for a parsed date, else the first 10 characters.
QString episodeDateText(const MediaItem &item);
// "S2:E5 - Pilot"; numbers default to 1.
QString episodeLine(const MediaItem &item);
// A season card's label: "3. Name", or "3. 第3集" without a name.
QString seasonEpisodeLabel(const MediaItem &episode, int position);
// "继续播放（01:02:03）", "重播" or "播放".
QString playLabel(qint64 positionTicks, bool played);

// The base URL with every character but A-Z, a-z and 0-9 as "_", or "default".
QString sanitizedBaseUrl(const std::optional<QString> &baseUrl);
QString localFavoriteKey(QStringView prefix, const std::optional<QString> &baseUrl, const QString &itemId);

// The first provider id whose key, lower-cased, contains one of the names and whose value is
// not blank; empty when none.
QString providerId(const MediaItem &item, const QStringList &names);

// Links to the public movie databases built from an item's provider ids.
struct ExternalLink
{
    QString label; // "IMDb", "TheMovieDb", "Trakt"
    QString url;
};
QList<ExternalLink> externalLinks(const MediaItem &item);

// Parameters handed to plugin slots on the detail pages.
QVariantMap detailPluginParams(const MediaItem &item);

// The three cards of the window media information: video, audio, subtitles.
struct MediaInfoCards
{
    QString video;
    QString audio;
    QString subtitles;
};
MediaInfoCards mediaInfoCards(const QJsonObject &source);

} // namespace tavimo::detail_format
