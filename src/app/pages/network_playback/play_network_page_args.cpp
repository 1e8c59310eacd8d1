/*
 * Turns an opener's tick count into a start position and fills open stream choices from the
 * per-series overrides in the app state.
 */
#include "app/pages/network_playback/play_network_page_args.h"

#include "state/app_state.h"

#include <cmath>

namespace tavimo {

std::optional<std::chrono::microseconds> PlayNetworkPageArgs::startFromTicks(qint64 ticks)
{
    if (ticks <= 0)
        return std::nullopt;
    // Ten ticks make a microsecond, so 15 ticks give 1.5 and round to 2.
    return std::chrono::microseconds(std::llround(static_cast<double>(ticks) / 10.0));
}

void PlayNetworkPageArgs::restoreSeriesStreams(const AppState &appState, const QString &serverId,
                                               std::optional<int> &audio, std::optional<int> &subtitle) const
{
    const QString series = seriesId.value_or(QString()).trimmed();
    const QString server = serverId.trimmed();
    if (series.isEmpty() || server.isEmpty())
        return;
    // A choice already made, including -1 for subtitles off, is kept.
    if (!audio)
        audio = appState.seriesOverrides().seriesAudioStreamIndex(server, series);
    if (!subtitle)
        subtitle = appState.seriesOverrides().seriesSubtitleStreamIndex(server, series);
}

} // namespace tavimo
