#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// Answer models of the danmaku API. fromJson throws FormatError when a known key holds a value of
// another type; absent and null keys take their defaults.

struct DandanplayMatchResult
{
    qint64 episodeId = 0;
    QString animeTitle;
    QString episodeTitle;
    double shift = 0.0; // seconds added to every comment time

    static DandanplayMatchResult fromJson(const QJsonObject &json);
    bool operator==(const DandanplayMatchResult &) const = default;
};

struct DandanplayMatchResponse
{
    bool success = true;
    int errorCode = 0;
    QList<DandanplayMatchResult> matches; // only those with an episode id above 0

    static DandanplayMatchResponse fromJson(const QJsonObject &json);
};

struct DandanplayCommentResponse
{
    QList<QJsonObject> comments;

    static DandanplayCommentResponse fromJson(const QJsonObject &json);
};

struct DandanplaySearchEpisodeResult
{
    qint64 episodeId = 0;
    QString animeTitle;
    QString episodeTitle;
    std::optional<qint64> episodeNumber;

    bool operator==(const DandanplaySearchEpisodeResult &) const = default;
};

} // namespace tavimo
