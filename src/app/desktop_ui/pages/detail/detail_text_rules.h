#pragma once

#include "app/desktop_ui/models/desktop_ui_language.h"
#include "server_api/services/media_item.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tavimo {

// The texts the detail hero and the media information section show; missing values never
// raise and read "--" or the rules below.
namespace detail_text {

// "2023/5/7" in the value's own time zone; an unparsable text unchanged; blank: "--".
QString formatDate(const std::optional<QString> &text);
// formatDate with " HH:mm".
QString formatDateTime(const std::optional<QString> &text);
QString formatRuntime(std::optional<qint64> ticks, DesktopUiLanguage language);
QString episodeMark(const MediaItem &item);
QString subtitleLine(const MediaItem &item);
QString heroTitle(const MediaItem &item, DesktopUiLanguage language);
QString heroSubtitle(const MediaItem &item, DesktopUiLanguage language);
QString overviewText(const MediaItem &item, DesktopUiLanguage language);
// More than this many characters get the expand toggle.
inline constexpr int overviewToggleLength = 90;

QString formatBitRate(std::optional<qint64> bitsPerSecond);
QString formatSampleRate(std::optional<qint64> hertz);
QString formatResolution(std::optional<qint64> width, std::optional<qint64> height);
QString formatFrameRate(const QJsonObject &stream);
QString formatFileSize(std::optional<qint64> bytes);
QString singleFormatText(const QString &text);
QString videoFormatLabel(const std::optional<QJsonObject> &video, const std::optional<QJsonObject> &source);

// "MKV · 1.5 GB · Added on 2023/5/7 09:05".
QString mediaInfoHeader(const MediaItem &item, const std::optional<QJsonObject> &source, DesktopUiLanguage language);

struct MediaInfoCard
{
    enum class Icon { video, audio, subtitle, subtitleOff };
    QString title;
    Icon icon;
    QList<std::pair<QString, QString>> rows; // label, value, in order
};

// Video, audio, first and second subtitle: always all four.
QList<MediaInfoCard> mediaInfoCards(const std::optional<QJsonObject> &source, const std::optional<QJsonObject> &audio,
                                    const QList<QJsonObject> &subtitleStreams, DesktopUiLanguage language);

// Four columns only above this width.
inline constexpr int mediaInfoFourColumnWidth = 1200;
inline int mediaInfoColumns(int width) { return width > mediaInfoFourColumnWidth ? 4 : 2; }

} // namespace detail_text

} // namespace tavimo
