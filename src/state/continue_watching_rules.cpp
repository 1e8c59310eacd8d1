/*
 * Decides which continue-watching entries stand for the same thing, which of two such entries
 * survives, and how lists of them are joined. The list functions share collapse(), which finds a
 * match through isSameContinueWatchingEntry and settles it through
 * pickPreferredContinueWatchingItem. Episodes match by series, so one entry represents the series,
 * while other items match by their own id. The functions keep no state between calls, and the
 * order of the input decides both the position of an entry and who wins a tie.
 */
#include "state/continue_watching_rules.h"

#include "core/trim_text.h"

#include <QRegularExpression>
#include <QSet>

namespace tavimo {

namespace {

bool isEpisodeEntry(const MediaItem &item) { return trimText(item.type).toLower() == u"episode"; }
QString seriesIdOf(const MediaItem &item) { return trimText(item.seriesId.value_or(QString())); }
QString seriesNameOf(const MediaItem &item) { return trimText(item.seriesName); }
QString idOf(const MediaItem &item) { return trimText(item.id); }

// Needs nothing but operator<, so it serves the tuple key as well, where the first differing
// element decides.
int compareValues(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Merges entry into the first match, which keeps its place in the list, and returns that index.
// With -1 the list is untouched and the caller decides whether to append.
int collapse(QList<MediaItem> &into, const MediaItem &entry)
{
    for (qsizetype i = 0; i < into.size(); ++i) {
        if (isSameContinueWatchingEntry(into[i], entry)) {
            // The pick returns a reference that can be into[i] itself, so a separate copy is made
            // before the assignment.
            into[i] = MediaItem(pickPreferredContinueWatchingItem(into[i], entry));
            return int(i);
        }
    }
    return -1;
}

} // namespace

// The prefixes keep the kinds apart: an episode of series 42 gives "series:42", a movie with id 42
// gives "item:42". An episode with neither series id nor name falls back to its own id.
QString continueWatchingEntryKey(const MediaItem &item)
{
    if (isEpisodeEntry(item)) {
        if (const QString series = seriesIdOf(item); !series.isEmpty())
            return u"series:" + series;
        if (const QString name = seriesNameOf(item); !name.isEmpty())
            return u"seriesName:" + name.toLower();
    }
    return u"item:" + idOf(item);
}

// Goes from the strongest evidence to the weakest, using a field only when both sides have it. An
// episode with series id 42 and name "Foo" matches one that has just the name "foo", though their
// keys differ, so comparing keys can't replace this. Nor is the relation transitive: that
// nameless-id entry also matches series 43 named "Foo", which doesn't match 42.
bool isSameContinueWatchingEntry(const MediaItem &a, const MediaItem &b)
{
    if (isEpisodeEntry(a) && isEpisodeEntry(b)) {
        const QString sa = seriesIdOf(a);
        const QString sb = seriesIdOf(b);
        if (!sa.isEmpty() && !sb.isEmpty())
            return sa == sb;
        const QString na = seriesNameOf(a);
        const QString nb = seriesNameOf(b);
        if (!na.isEmpty() && !nb.isEmpty())
            return na.toLower() == nb.toLower();
    }
    const QString ia = idOf(a);
    const QString ib = idOf(b);
    if (!ia.isEmpty() && !ib.isEmpty())
        return ia == ib;
    return continueWatchingEntryKey(a) == continueWatchingEntryKey(b);
}

std::optional<QDateTime> tryParsePremiereDate(const std::optional<QString> &text)
{
    QString trimmed = trimText(text.value_or(QString()));
    if (trimmed.isEmpty())
        return std::nullopt;
    // Servers write seven fraction digits; Qt reads at most milliseconds.
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    // For example, "20:00:00.1234567Z" becomes "20:00:00.123Z"; the zone suffix stays.
    trimmed.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

EpisodeOrderKey episodeOrderKey(const MediaItem &item)
{
    const std::optional<QDateTime> premiere = tryParsePremiereDate(item.premiereDate);
    // The flag stands before the date so that false, no date, sorts first and the placeholder date
    // is compared only between two undated episodes.
    return {item.parentIndexNumber.value_or(1), item.indexNumber.value_or(0), premiere.has_value(),
            premiere.value_or(QDateTime()), trimText(item.name).toLower(), idOf(item)};
}

int compareEpisodeOrder(const MediaItem &a, const MediaItem &b)
{
    return compareValues(episodeOrderKey(a), episodeOrderKey(b));
}

// Returns a reference to one of the arguments, so the result must be copied before either of them
// changes or goes away.
const MediaItem &pickPreferredContinueWatchingItem(const MediaItem &a, const MediaItem &b)
{
    if (a.played != b.played)
        return a.played ? b : a;
    if (a.playbackPositionTicks != b.playbackPositionTicks)
        return a.playbackPositionTicks > b.playbackPositionTicks ? a : b;
    if (isEpisodeEntry(a) && isEpisodeEntry(b)) {
        if (const int c = compareEpisodeOrder(a, b))
            return c > 0 ? a : b;
    }
    return a;
}

bool shouldKeepLocalOnlyContinueWatchingEntryOnRefresh(const MediaItem &item)
{
    // An entry with progress is deliberately outside this rule: when a refresh no longer brings
    // it, mergeContinueWatching drops it.
    return !item.played && item.playbackPositionTicks <= 0 && !idOf(item).isEmpty() && isEpisodeEntry(item)
        && (!seriesIdOf(item).isEmpty() || !seriesNameOf(item).isEmpty());
}

void appendContinueWatchingEntries(QList<MediaItem> &result, const QList<MediaItem> &source)
{
    for (const MediaItem &entry : source) {
        if (collapse(result, entry) >= 0)
            continue;
        result.append(entry);
        // Once an append fills the list, the rest of source isn't read, so later duplicates no
        // longer merge into entries already taken.
        if (result.size() >= continueWatchingLimit)
            return;
    }
}

QList<MediaItem> mergeContinueWatching(const QList<MediaItem> &previous, const QList<MediaItem> &fetched)
{
    // Duplicates among the old entries are collapsed first, because the loop below takes out just
    // one match per fetched entry.
    QList<MediaItem> remaining;
    for (const MediaItem &entry : previous) {
        if (collapse(remaining, entry) < 0)
            remaining.append(entry);
    }

    QList<MediaItem> merged;
    for (const MediaItem &fetchedEntry : fetched) {
        MediaItem f = fetchedEntry;
        for (qsizetype i = 0; i < remaining.size(); ++i) {
            if (!isSameContinueWatchingEntry(remaining[i], f))
                continue;
            // Taking the entry out keeps it from being considered again in the local-only pass.
            const MediaItem local = remaining.takeAt(i);
            // A newer episode that the server reports in progress replaces the older local one.
            const bool serverMovedOn = isEpisodeEntry(f) && isEpisodeEntry(local) && !idOf(f).isEmpty()
                && !idOf(local).isEmpty() && idOf(f) != idOf(local)
                && (f.playbackPositionTicks > 0 || local.playbackPositionTicks > 0);
            // With the same id, a local position of 900 beats the server's 300. With both
            // positions at 0, local episode 5 beats fetched episode 4. The fetched entry is passed
            // first, so it wins a full tie.
            if (!serverMovedOn)
                f = MediaItem(pickPreferredContinueWatchingItem(f, local));
            break;
        }
        if (collapse(merged, f) < 0)
            merged.append(f);
        if (merged.size() >= continueWatchingLimit)
            break;
    }

    for (const MediaItem &local : std::as_const(remaining)) {
        if (!shouldKeepLocalOnlyContinueWatchingEntryOnRefresh(local))
            continue;
        // A leftover can still match a merged entry, since each fetched entry removed one local at
        // most.
        const bool listed = std::any_of(merged.cbegin(), merged.cend(),
                                        [&local](const MediaItem &m) { return isSameContinueWatchingEntry(m, local); });
        if (listed)
            continue;
        // In a full list the local entry takes over the last place, so the size stays at the
        // limit.
        if (merged.size() >= continueWatchingLimit)
            merged.removeLast();
        merged.append(local);
    }
    return merged.mid(0, continueWatchingLimit);
}

QList<MediaItem> normalizeContinueWatching(const QList<MediaItem> &items)
{
    QList<MediaItem> taken;
    QSet<QString> seenIds;
    for (const MediaItem &entry : items) {
        const QString id = idOf(entry);
        if (!id.isEmpty()) {
            // A repeated id is skipped without comparing, so the first occurrence stays even if a
            // later one has more progress. Blank ids aren't recorded and go on to collapse().
            if (seenIds.contains(id))
                continue;
            seenIds.insert(id);
        }
        if (collapse(taken, entry) >= 0)
            continue;
        // The loop goes on when the list is full, because later entries may still improve one
        // already taken.
        if (taken.size() < continueWatchingLimit)
            taken.append(entry);
    }
    return taken;
}

} // namespace tavimo
