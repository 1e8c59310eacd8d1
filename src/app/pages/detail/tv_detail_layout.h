#pragma once

#include "app/pages/detail/episode_detail_controller.h"
#include "app/pages/detail/show_detail_controller.h"
#include "prefs/preferences.h"
#include "server_api/services/media_item.h"
#include "server_api/services/playback_info_result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tavimo {

struct ServerAccess;

// What the remote-control layouts of the show and episode pages show: which rows, which texts,
// which buttons in which order. The widgets only draw these.
namespace tv_detail {

// base x scale, clamped to lo..hi logical pixels.
int scaled(double base, double scale, double low, double high);

// "45m", "1h 35m", "2h 5m"; empty for none.
QString fmtRuntime(std::optional<std::chrono::microseconds> duration);
// "2019-05-03" from an ISO text (the part before "T") or from a parsable date; else the trimmed text.
QString fmtDate(const std::optional<QString> &text);
// The running time as microseconds: ticks / 10, rounded when `rounded`; none without ticks.
std::optional<std::chrono::microseconds> runtimeOf(const MediaItem &item, bool rounded);
// "S01E05", "S12E130"; empty when the season or the number is below 1.
QString episodeMark(const MediaItem &episode);

// A rating as stars out of five: r / 2 within 0..5, a half star from a fraction of 0.5.
struct Stars
{
    int full = 0;
    bool half = false;
    int outlined = 0;
    QString value; // one decimal: "7.8", "10.0"
    bool operator==(const Stars &) const = default;
};
std::optional<Stars> stars(std::optional<double> rating);

// The line under the title: stars (show page) or the episode mark (episode page), then a "·"
// between it and the running time when both are present.
struct RatingLine
{
    std::optional<Stars> stars;
    QString mark;
    QString runtime;
    bool leading() const { return stars.has_value() || !mark.isEmpty(); }
    bool separator() const { return leading() && !runtime.isEmpty(); }
    bool empty() const { return !leading() && runtime.isEmpty(); }
};

enum class Action { Play, PlayedMark, Favorite, Episodes, PlayerCore, Video, Audio, Subtitle };
enum class Icon {
    Play,
    EyeOff,
    CheckCircle,
    HeartFilled,
    HeartOutline,
    NumberedList,
    Chip,
    MovieFilter,
    AudioTrack,
    ClosedCaption
};

struct Button
{
    Action action;
    Icon icon;
    QString label;
    bool enabled = true;
    bool primary = false;
    bool autofocus = false;
};

struct ShowLayout
{
    bool series = false;
    QString title;
    RatingLine rating;
    QString dateLine; // "首映日期：2008-01-20"; empty without a date
    QList<Button> pills;
    QList<Button> menu; // movies only
    bool seasonRail = false;
    bool episodeRail = false;
    bool castRail = false;
    bool mediaInfo = false; // movies only
};
ShowLayout showLayout(const ShowDetailState &state, PlayerCore core, bool hasAccess);

// The show page's own remote texts for the current source: "默认" without a stream, "关闭" for
// subtitles off or without subtitle streams; empty without a source.
QString showAudioText(const std::optional<QJsonObject> &source, std::optional<int> choice);
QString showSubtitleText(const std::optional<QJsonObject> &source, std::optional<int> choice);

// "第3季" from the season's number, else its index, else its position; "第1集" likewise.
QString seasonCardLabel(const MediaItem &season, int position);
QString episodeCardLabel(const MediaItem &episode, int position);
// The cast members that can open a person page: those with a non-blank id, in the item's order.
QList<MediaPerson> castPeople(const MediaItem &item);

// Backdrop and poster of the show page, each standing in for the other when empty.
struct Pictures
{
    QString backdrop;
    QString poster;
};
Pictures showPictures(const MediaItem &item, const std::optional<ServerAccess> &access);
// The episode page's backdrop (no fallback) and poster: the series' poster when there is a
// series id and access, else the episode's own picture, else the selected season's.
Pictures episodePictures(const EpisodeDetailState &state, const std::optional<ServerAccess> &access);

struct EpisodeLayout
{
    QString title;
    QString episodeLine;
    RatingLine markLine;
    QString dateLine; // "播出日期：..."
    QList<Button> pills;
    QList<Button> menu; // empty without playback information
    std::optional<std::chrono::microseconds> playStart;
    QString overview;
    bool otherEpisodes = false;
    bool cast = false;
    bool chapters = false;
    bool mediaSourceInfo = false;
};
EpisodeLayout episodeLayout(const EpisodeDetailState &state, const std::optional<QJsonObject> &currentSource,
                            PlayerCore core, bool hasAccess);

// The media information section of the remote layouts: one card of labelled lines per stream.
enum class StreamKind { Video, Audio, Subtitle };
struct InfoLine
{
    QString label;
    QString value;
    bool operator==(const InfoLine &) const = default;
};
struct InfoCard
{
    StreamKind kind;
    QString title;
    QList<InfoLine> lines;
};
struct MediaInfo
{
    QString title;              // "媒体源信息" (episode) or "媒体信息" (show)
    std::optional<QString> empty; // shown alone when there is nothing to describe
    QString container;          // upper case, else "媒体源"
    QString size;
    QString header;             // episode: container, size and added time joined by two spaces
    QList<InfoCard> cards;      // none: "暂无流信息"
};
MediaInfo mediaInfo(const std::optional<PlaybackInfoResult> &info, const std::optional<QString> &selectedId,
                    const MediaItem &item, bool episodePage);

} // namespace tv_detail

} // namespace tavimo
