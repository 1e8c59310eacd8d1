/*
 * Builds one Series item under the shows view, then its Episode items, which name the series as
 * their parent and leave the season id and name blank.
 */
#include "demo_library.h"

namespace tavimo::test {

void DemoLibrary::addSeasonlessSeries(const QString &id, const QString &name, int episodeCount)
{
    DemoItem series;
    series.id = id;
    series.name = name;
    series.type = QStringLiteral("Series");
    series.overview = name;
    series.libraryId = showsViewId;
    series.parentId = showsViewId;
    series.colour = QColor(0x3d5a80);
    m_items.append(series);
    for (int e = 1; e <= episodeCount; ++e) {
        DemoItem ep;
        ep.id = id + u"-e" + QString::number(e);
        ep.name = QStringLiteral("%1 %2").arg(name).arg(e);
        ep.type = QStringLiteral("Episode");
        ep.libraryId = series.libraryId;
        ep.parentId = id;
        ep.seriesId = id;
        ep.seriesName = name;
        ep.indexNumber = e;
        // The factor is a percentage that divides the brightness: episode 5 gets 150, so two
        // thirds of the series colour's.
        ep.colour = series.colour.darker(100 + 10 * e);
        ep.runTimeTicks = clipSeconds * 10'000'000;
        m_items.append(ep);
    }
}

} // namespace tavimo::test
