#pragma once

#include "server_api/services/media_item.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

// How the continue-watching list is keyed, ordered, merged and trimmed. An episode entry stands
// for its whole series.
namespace tavimo {

inline constexpr int continueWatchingLimit = 20;

QString continueWatchingEntryKey(const MediaItem &item);
bool isSameContinueWatchingEntry(const MediaItem &a, const MediaItem &b);
std::optional<QDateTime> tryParsePremiereDate(const std::optional<QString> &text);
// Season (missing: 1), episode (missing: 0), premiere date (none first), name, id; negative when
// a comes first.
int compareEpisodeOrder(const MediaItem &a, const MediaItem &b);
// That order as a key, made once per episode where many are sorted.
using EpisodeOrderKey = std::tuple<qint64, qint64, bool, QDateTime, QString, QString>;
EpisodeOrderKey episodeOrderKey(const MediaItem &item);
// Of two entries for the same thing: the unplayed one, then the larger position, then the later
// episode, else a.
const MediaItem &pickPreferredContinueWatchingItem(const MediaItem &a, const MediaItem &b);
// An unplayed next episode that a played mark put in and that the server does not list yet.
bool shouldKeepLocalOnlyContinueWatchingEntryOnRefresh(const MediaItem &item);

// Merges source into result entry by entry; stops adding new entries at the limit.
void appendContinueWatchingEntries(QList<MediaItem> &result, const QList<MediaItem> &source);
// A forced refresh: the server's entries win over older ones of the same series, local-only
// entries that the server does not list yet stay at the end.
QList<MediaItem> mergeContinueWatching(const QList<MediaItem> &previous, const QList<MediaItem> &fetched);
// Drops repeated ids, collapses entries for the same thing, keeps the first limit ones.
QList<MediaItem> normalizeContinueWatching(const QList<MediaItem> &items);

} // namespace tavimo
