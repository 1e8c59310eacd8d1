#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"
#include "server_api/services/playback_info_result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavimo {

// One entry of a detail chooser: the value handed back on choice and the text shown.
struct DropdownOption
{
    QString value;
    QString label;
    bool operator==(const DropdownOption &) const = default;
};

// The media source, audio and subtitle the detail page presents, with the chooser texts; made
// afresh from the playback information and the page's choice on every build.
struct TrackSelectionState
{
    std::optional<QJsonObject> source;
    std::optional<QJsonObject> audio;
    std::optional<QJsonObject> subtitle; // none: subtitles off
    QList<QJsonObject> subtitleStreams;
    QString sourceValue;
    QString audioValue;
    QString subtitleValue;
    QString videoLabel;
    QString audioLabel;
    QString subtitleLabel;
    QList<DropdownOption> sourceOptions;
    QList<DropdownOption> audioOptions;
    QList<DropdownOption> subtitleOptions;
};

// What the page has chosen; none and -1 mean the first source, the first audio and no subtitle.
struct TrackChoice
{
    std::optional<QString> sourceId;
    std::optional<qint64> audioIndex;
    qint64 subtitleIndex = -1;
};

// Readers of the server's media source and stream maps, shared by the detail page's sections.
namespace detail_media {

// An integer unchanged, another number cut toward zero, a text trimmed and parsed; else none.
std::optional<qint64> asInt(const QJsonValue &value);
// The value's text form: strings as they are, numbers without a trailing ".0", booleans as words.
QString textOf(const QJsonValue &value);
QString coalesceNonEmpty(const QStringList &texts, const QString &separator = QStringLiteral(" · "));

QList<QJsonObject> playbackSources(const std::optional<PlaybackInfoResult> &info);
QString sourceOptionValue(const QJsonObject &source, qsizetype position);
// The source whose option value is the chosen one, else the first; none without sources.
std::optional<qsizetype> resolveSourceFromSelection(const std::optional<QString> &chosen,
                                                    const QList<QJsonObject> &sources);
QList<QJsonObject> mediaStreamsByType(const std::optional<QJsonObject> &source, const QString &type);
std::optional<QJsonObject> findStreamByIndex(const QList<QJsonObject> &streams, std::optional<qint64> index);

QString normalizeMediaSourceName(const QString &name);
QString mediaSourceLabel(const QJsonObject &source, const QString &fallback);
QString audioStreamLabel(const QJsonObject &stream);
QString subtitleStreamLabel(const QJsonObject &stream);

// The video chooser's text without a media source, and the tail of a source's label.
QString fallbackVideoLabel(const MediaItem &item);

TrackSelectionState resolveTrackSelection(const MediaItem &detail, const std::optional<PlaybackInfoResult> &info,
                                          const TrackChoice &choice, DesktopUiLanguage language);

} // namespace detail_media

} // namespace tavimo
