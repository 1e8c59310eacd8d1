#pragma once

#include "server_api/services/playback_info_result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

// Reading the server's media sources and streams for the version, audio and subtitle choice of
// the detail pages. A choice holds server stream indexes; a subtitle choice of -1 means off.
namespace media_source_choice {

inline constexpr int subtitlesOff = -1;

// Streams of the exact type ("Video", "Audio", "Subtitle") in server order.
QList<QJsonObject> streamsOfType(const QJsonObject &source, const QString &type);
// The first stream marked default, else the first stream.
std::optional<QJsonObject> defaultStream(const QList<QJsonObject> &streams);
QString streamLabel(const QJsonObject &stream);
QString mediaSourceTitle(const QJsonObject &source);
// "1080p / H264 / 4.5 GB / 8.0 Mbps"; "直连播放" when nothing is known.
QString mediaSourceSubtitle(const QJsonObject &source);
// The source with that id, else the first; none only without sources.
std::optional<QJsonObject> findMediaSource(const QJsonArray &sources, const std::optional<QString> &id);
std::optional<QJsonObject> findMediaSource(const std::optional<PlaybackInfoResult> &info,
                                           const std::optional<QString> &id);
// "Id" as the show page reads it: a text, else empty.
QString sourceId(const QJsonObject &source);
// "Id" through its text form, trimmed, as the episode page reads it.
QString sourceIdText(const QJsonObject &source);
// The sources best first; equal ones keep the server's order.
QList<QJsonObject> sortedByQuality(const QJsonArray &sources);
// Position of the source with that id (ids trimmed) in the server's order.
std::optional<int> sourcePosition(const QJsonArray &sources, const QString &id);
std::optional<int> streamIndex(const QJsonObject &stream);

// The audio stream a choice stands for: the chosen index, else the default stream.
std::optional<QJsonObject> currentAudioStream(const QJsonObject &source, std::optional<int> choice);
std::optional<QJsonObject> currentSubtitleStream(const QJsonObject &source, std::optional<int> choice);
// Window texts: "默认" without a stream, the label with " (默认)" for the default stream.
QString currentAudioText(const QJsonObject &source, std::optional<int> choice);
// "关闭" for -1; without a stream "默认" when the source has subtitles, else "关闭".
QString currentSubtitleText(const QJsonObject &source, std::optional<int> choice);
// The episode page's remote texts: "默认" without a source or stream, "关闭" only for -1, no suffix.
QString plainAudioText(const std::optional<QJsonObject> &source, std::optional<int> choice);
QString plainSubtitleText(const std::optional<QJsonObject> &source, std::optional<int> choice);
// "未知" without a source.
QString currentVideoText(const std::optional<QJsonObject> &source);

} // namespace media_source_choice

} // namespace tavimo
