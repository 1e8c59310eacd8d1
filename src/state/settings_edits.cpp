#include "state/settings_edits.h"

#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace tavimo::settings_edits {

bool differs(double current, double next, double threshold)
{
    const double difference = std::abs(current - next);
    return std::isnan(difference) || difference >= threshold;
}

bool containsIgnoringCase(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

QStringList withoutIndex(QStringList list, int index)
{
    list.removeAt(index);
    return list;
}

QStringList reordered(QStringList list, int from, int to)
{
    const QString moved = list.takeAt(from);
    const int target = std::clamp(from < to ? to - 1 : to, 0, int(list.size()));
    list.insert(target, moved);
    return list;
}

QStringList normalizedDanmakuApiUrls(const QStringList &urls)
{
    QStringList out;
    for (const QString &url : urls) {
        const QString normalized = AppState::normalizeDanmakuApiUrl(url);
        if (!normalized.isEmpty())
            out.append(normalized);
    }
    return out;
}

QStringList normalizedServerIconLibraryUrls(const QStringList &urls)
{
    QStringList out;
    for (const QString &url : urls) {
        const QString normalized = AppState::normalizeServerIconLibraryUrl(url);
        if (!normalized.isEmpty() && !containsIgnoringCase(out, normalized))
            out.append(normalized);
    }
    return out;
}

} // namespace tavimo::settings_edits
