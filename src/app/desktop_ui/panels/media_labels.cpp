/*
 * Derives the short card and detail texts, and the resume fraction, from the fields of a media
 * item. The functions keep no state; missing or non-positive numbers give an empty text or 0, and
 * the subtitle builds on the year.
 */
#include "app/desktop_ui/panels/media_labels.h"

#include <QDateTime>

#include <algorithm>

namespace tavimo {

std::optional<int> isoDateYear(const QString &text)
{
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (dt.isValid())
        return dt.date().year();
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid())
        return d.year();
    return std::nullopt;
}

QString mediaYear(const MediaItem &item)
{
    const QString text = item.premiereDate.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    if (const auto year = isoDateYear(text))
        return QString::number(*year);
    // Text that is not an ISO date still gives its first four characters: "2019/05" becomes
    // "2019".
    return text.left(4);
}

double mediaProgress(const MediaItem &item)
{
    const qint64 runtime = item.runTimeTicks.value_or(0);
    if (runtime <= 0 || item.playbackPositionTicks <= 0)
        return 0;
    // A position beyond the runtime counts as fully played.
    return std::clamp(double(item.playbackPositionTicks) / double(runtime), 0.0, 1.0);
}

QString mediaRuntimeLabel(const MediaItem &item)
{
    const qint64 ticks = item.runTimeTicks.value_or(0);
    if (ticks <= 0)
        return {};
    const qint64 s = ticks / 10'000'000;
    if (s == 0)
        return {};
    const qint64 h = s / 3600;
    // Minutes are counted in total and the hours taken off below: 7530 s gives h = 2, m = 125 and
    // "2h 5m". A runtime of 45 s reads "0m".
    const qint64 m = s / 60;
    if (h == 0)
        return QString::number(m) + u'm';
    return QString::number(h) + u"h "_qs + QString::number(m - 60 * h) + u'm';
}

QString mediaTypeLabel(const MediaItem &item)
{
    const QString t = item.type.trimmed().toLower();
    if (t == u"series")
        return u"Series"_qs;
    if (t == u"movie")
        return u"Movie"_qs;
    if (t == u"episode")
        return u"Episode"_qs;
    if (t == u"season")
        return u"Season"_qs;
    // An unknown type is shown as the server wrote it, not in the lowered form used for comparing.
    return t.isEmpty() ? u"Media"_qs : item.type;
}

QString mediaCardBadge(const MediaItem &item)
{
    const QString t = item.type.trimmed().toLower();
    // A missing number or 0 gives no badge.
    if (t == u"episode" && item.indexNumber.value_or(0) > 0)
        return QString::number(*item.indexNumber);
    if (t == u"season" && item.parentIndexNumber.value_or(0) > 0)
        return u'S' + QString::number(*item.parentIndexNumber);
    return {};
}

QString mediaCardSubtitle(const MediaItem &item)
{
    const QString year = mediaYear(item);
    const QString state = item.played ? u"Played"_qs : u"Now"_qs;
    return year.isEmpty() ? state : year + u" · "_qs + state;
}

} // namespace tavimo
