#pragma once

#include "player/danmaku/dandanplay_search_candidate.h"
#include "player/danmaku/danmaku_source.h"
#include "player/danmaku/online_danmaku_loader.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tavimo {

class AppState;
struct AppSettings;

// The loads of danmaku sources both playback screens make. Each screen builds its own match
// (a file hash, a server's item) and guards its own life across the waits; what arrives is
// filtered with the block words and merging in force when it arrives.
struct DanmakuLoad
{
    // The sources left after filtering; empty when the rules removed everything.
    QList<DanmakuSource> kept;
    // How many sources the servers returned.
    qsizetype found = 0;
};

// The request's part that comes from the danmaku settings: servers, conversion, match mode, merging.
void applyDanmakuLoadSettings(OnlineDanmakuLoadRequest &request, const AppSettings &settings);
// The automatic match; throws what the servers' failure threw.
QCoro::Task<DanmakuLoad> loadMatchedDanmaku(AppState &appState, OnlineDanmakuLoadRequest request);
// The episode chosen in the manual search, under `title`; nullopt when it has no comments. Throws
// what the server's failure threw.
QCoro::Task<std::optional<DanmakuLoad>> loadChosenDanmakuEpisode(AppState &appState, DandanplaySearchCandidate chosen,
                                                                 QString title);
// A chosen episode's name: the show's and the episode's title.
QString chosenDanmakuEpisodeTitle(const DandanplaySearchCandidate &chosen);
// The manual search's first keyword for a file or item name.
QString danmakuSearchKeyword(const QString &name);
// The source name to select again, when remembering it is on.
QString rememberedDanmakuSourceName(const AppSettings &settings);
// The comments of a picked XML file, filtered.
QList<DanmakuItem> readDanmakuXml(const QByteArray &bytes, const AppSettings &settings);

} // namespace tavimo
