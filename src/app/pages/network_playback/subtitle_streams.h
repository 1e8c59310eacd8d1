#pragma once

#include "player/player_track.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// One entry of the page's track lists: the player's tracks behind the pseudo-tracks "auto" and
// "no". Ids are the player's own ids as text.
struct PageTrack
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    std::optional<QString> codec;
    // The id names an external file (a path or URL) rather than a player track number.
    bool externalFile = false;

    static PageTrack autoTrack() { return {QStringLiteral("auto"), {}, {}, {}, false}; }
    static PageTrack noTrack() { return {QStringLiteral("no"), {}, {}, {}, false}; }
    static PageTrack fromPlayer(const PlayerTrack &track);
    bool operator==(const PageTrack &) const = default;
    // Same track: equal ids and both or neither naming an external file.
    bool sameAs(const PageTrack &other) const { return id == other.id && externalFile == other.externalFile; }
};

struct PageTracks
{
    QList<PageTrack> video{PageTrack::autoTrack(), PageTrack::noTrack()};
    QList<PageTrack> audio{PageTrack::autoTrack(), PageTrack::noTrack()};
    QList<PageTrack> subtitle{PageTrack::autoTrack(), PageTrack::noTrack()};

    static PageTracks fromPlayer(const QList<PlayerTrack> &tracks);
    bool operator==(const PageTracks &) const = default;
};

// The session values a server subtitle URL needs.
struct SubtitleUrlSession
{
    QString baseUrl;
    QString apiPrefix;
    QString token;
};

// How the server's subtitle streams of a media source become player subtitles and back.
namespace SubtitleStreams {

QList<QJsonObject> streamsOfType(const QJsonObject &mediaSource, QStringView type);
bool isExternal(const QJsonObject &stream);
bool isSupportedByPlayer(const QJsonObject &stream);
// An integer as it is, another number truncated, a text holding an integer; else none.
std::optional<qint64> streamIndex(const QJsonValue &value);
QString preferredFormat(QStringView codec);
QString normalizeCodec(QStringView codec);
QString apiUrlWithPrefix(const QString &baseUrl, const QString &apiPrefix, const QString &path);
QString appendApiKeyIfMissing(const QString &url, const QString &token);
// The URL the player fetches the subtitle stream from; none for missing ids. The server's
// delivery URL gets the token only on the server's own origin, and only http(s) URLs are given.
std::optional<QString> buildStreamUrl(const SubtitleUrlSession &session, const std::optional<QString> &deliveryUrl,
                                      const QString &format, const QString &itemId, const QString &mediaSourceId,
                                      qint64 index);
// The first source with that id (trimmed); the first source when none has it, or none for an
// empty list.
std::optional<QJsonObject> sourceById(const QJsonArray &sources, const QString &id, bool fallBackToFirst);
// The server subtitle "Index" a player subtitle track stands for; a match needs a score of 4.
std::optional<int> mapTrackToStreamIndex(const PageTrack &track, const QJsonArray &mediaSources,
                                         const QString &wantedSourceId);
// The trimmed title, else the trimmed language, else the prefix and the track id.
QString trimmedTrackTitle(const PageTrack &track, QStringView fallbackPrefix);
QString trackTitle(const PageTrack &track);
QString trackSubtitle(const PageTrack &track);
QString audioTrackTitle(const PageTrack &track);

} // namespace SubtitleStreams

} // namespace tavimo
