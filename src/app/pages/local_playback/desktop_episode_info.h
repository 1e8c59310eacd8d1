#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>

namespace tavimo {

// Season, episode and cleaned title read from a file name; equal keys are lines of one episode.
struct DesktopEpisodeInfo
{
    int season = 1;
    int episode = 1;
    QString label = QStringLiteral("S01E01");
    QString title;
    QString key = QStringLiteral("unknown");

    static DesktopEpisodeInfo unknown() { return {}; }
    // `fallbackEpisode` stands in when the name carries no episode number.
    static DesktopEpisodeInfo forFileName(const QString &name, int fallbackEpisode = 1);
    // Season -> playlist indexes, each list sorted by episode, then index; entry i falls back to episode i + 1.
    static QMap<int, QList<int>> seasonMap(const QStringList &names);
    // Indexes of the entries sharing the key of `current`, in playlist order, `current` first if missing.
    static QList<int> lineIndexes(const QStringList &names, int current);
    // Clamps a seek target into 0..duration (an unknown duration of 0 caps nothing).
    static std::chrono::microseconds safeSeekTarget(std::chrono::microseconds target,
                                                    std::chrono::microseconds duration);
    // The two swatch colours of an entry's row, stable per name.
    static std::pair<QColor, QColor> swatchColors(const QString &name, bool dark);

    bool operator==(const DesktopEpisodeInfo &) const = default;
};

} // namespace tavimo
