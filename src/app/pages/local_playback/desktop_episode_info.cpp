/*
 * Reads season and episode numbers out of file names and, from them, sorts a playlist into seasons
 * and finds the entries that are lines of one episode. forFileName() does the parsing; the
 * playlist functions run it over the names with index + 1 as the fallback. That fallback has to
 * stay the same in both, or an entry without a number would get different episodes from them. The
 * seek clamp and the row colours stand apart from the parsing.
 */
#include "app/pages/local_playback/desktop_episode_info.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace tavimo {

namespace {

QString pad(int value, int width)
{
    // The width is a minimum: 7 at width 2 gives "07", while 123 stays "123".
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

const QRegularExpression &pattern(const char *source)
{
    // Each call site passes a literal, so the cache holds a handful of entries.
    static thread_local QHash<const char *, QRegularExpression> cache;
    // The key is the address, not the text, so a source must live as long as the thread's cache. A
    // later insert may move the entries: use the returned reference before the next call.
    auto it = cache.find(source);
    if (it == cache.end())
        it = cache.insert(source, QRegularExpression(QString::fromUtf8(source),
                                                     QRegularExpression::CaseInsensitiveOption
                                                         | QRegularExpression::UseUnicodePropertiesOption));
    return *it;
}

} // namespace

DesktopEpisodeInfo DesktopEpisodeInfo::forFileName(const QString &rawName, int fallbackEpisode)
{
    const QString name = rawName.trimmed();
    int episode = std::clamp(fallbackEpisode, 1, 999);
    if (name.isEmpty()) {
        DesktopEpisodeInfo info;
        info.season = 1;
        info.episode = episode;
        info.label = u"S01E"_qs + pad(episode, 2);
        info.title = u"未知标题"_qs;
        // This form differs from the "001_005" form used below, so an empty name never shares a
        // key with a named entry.
        info.key = u"s01e"_qs + QString::number(episode);
        return info;
    }
    QString work = name;
    work.replace(u'_', u' ').replace(u'.', u' ');

    int season = 1;
    QString base;
    // "Show.S02E05.mkv" becomes "Show S02E05 mkv" here: season 2, episode 5, title "Show mkv",
    // label "S02E05", key "002_005".
    const QRegularExpressionMatch se = pattern(R"(s(\d{1,3})\s*[- ]*\s*e(\d{1,3}))").match(work);
    if (se.hasMatch()) {
        season = se.captured(1).toInt();
        episode = se.captured(2).toInt();
        base = work;
        base.replace(se.capturedStart(0), se.capturedLength(0), u" "_qs);
    } else {
        // Season and episode are searched for separately, so either may be missing: "Season 2 Ep
        // 7" gives 2 and 7, and "Season 2" alone keeps the fallback episode. The title then starts
        // from the untouched name, numbers included.
        const QRegularExpressionMatch s = pattern(R"(season\s*(\d{1,3}))").match(work);
        if (s.hasMatch())
            season = s.captured(1).toInt();
        const QRegularExpressionMatch e = pattern(R"((?:ep|episode|e)\s*[-_ ]*(\d{1,3}))").match(work);
        if (e.hasMatch())
            episode = e.captured(1).toInt();
        base = name;
    }

    QString title = base;
    title.remove(pattern(R"((?:\bline\b|\bsource\b|线路)\s*\d+)"));
    title.remove(pattern(R"(\[[^\]]+\])"));
    title.remove(pattern(R"(\([^)]*\)$)"));
    title = title.simplified();
    if (title.isEmpty())
        title = name;

    DesktopEpisodeInfo info;
    // The patterns take at most three digits, so the clamp matters for 0: "S00E05" is filed under
    // season 1.
    info.season = std::clamp(season, 1, 999);
    info.episode = std::clamp(episode, 1, 999);
    info.label = u'S' + pad(info.season, 2) + u'E' + pad(info.episode, 2);
    info.title = title;
    info.key = pad(info.season, 3) + u'_' + pad(info.episode, 3);
    return info;
}

QMap<int, QList<int>> DesktopEpisodeInfo::seasonMap(const QStringList &names)
{
    QMap<int, QList<int>> map;
    QList<int> episodes;
    for (int i = 0; i < names.size(); ++i) {
        const DesktopEpisodeInfo info = forFileName(names.at(i), i + 1);
        episodes.append(info.episode);
        map[info.season].append(i);
    }
    // Indexes were appended in playlist order and the sort is stable, so episodes 3, 1, 1 give the
    // indexes 1, 2, 0.
    for (QList<int> &indexes : map)
        std::stable_sort(indexes.begin(), indexes.end(),
                         [&episodes](int a, int b) { return episodes.at(a) < episodes.at(b); });
    return map;
}

QList<int> DesktopEpisodeInfo::lineIndexes(const QStringList &names, int current)
{
    if (current < 0 || current >= names.size())
        return {};
    const QString key = forFileName(names.at(current), current + 1).key;
    QList<int> out;
    for (int i = 0; i < names.size(); ++i)
        if (forFileName(names.at(i), i + 1).key == key)
            out.append(i);
    if (!out.contains(current))
        out.prepend(current);
    return out;
}

std::chrono::microseconds DesktopEpisodeInfo::safeSeekTarget(std::chrono::microseconds target,
                                                             std::chrono::microseconds duration)
{
    if (target.count() < 0)
        return std::chrono::microseconds(0);
    if (duration.count() > 0 && target > duration)
        return duration;
    return target;
}

std::pair<QColor, QColor> DesktopEpisodeInfo::swatchColors(const QString &name, bool dark)
{
    // A seed of 0 keeps the hash, and so the colours, equal across runs.
    const int h = static_cast<int>(qHash(name, 0) % 360u);
    // The second hue lies 28 degrees further and wraps round: 350 is paired with 18.
    const QColor first = QColor::fromHslF(h / 360.0, dark ? 0.46 : 0.62, dark ? 0.40 : 0.82);
    const QColor second = QColor::fromHslF(((h + 28) % 360) / 360.0, dark ? 0.56 : 0.64, dark ? 0.60 : 0.90);
    return {first, second};
}

} // namespace tavimo
