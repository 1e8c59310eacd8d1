/*
 * Loads danmaku for the playback screens and derives the titles, keywords and source names that go
 * with it. Both coroutines take the same path: start the load, wait, check that the application
 * state still lives, then filter with settings read after the wait. The settings that shape a
 * request are read before it starts, so changing those during the wait does not affect it.
 */
#include "app/pages/playback_chrome/danmaku_loader.h"

#include "player/danmaku/danmaku_parser.h"
#include "player/danmaku/danmaku_processing.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

void applyDanmakuLoadSettings(OnlineDanmakuLoadRequest &request, const AppSettings &settings)
{
    request.apiUrls = settings.danmakuApiUrls;
    request.chConvert = toId(settings.danmakuChConvert);
    request.matchMode = toId(settings.danmakuMatchMode);
    request.mergeRelated = settings.danmakuMergeRelated;
}

QCoro::Task<DanmakuLoad> loadMatchedDanmaku(AppState &appState, OnlineDanmakuLoadRequest request)
{
    // The screen that asked may be gone, and its state with it, when the servers answer.
    QPointer<AppState> state(&appState);
    QCoro::Task<QList<DanmakuSource>> loading = loadOnlineDanmakuSources(std::move(request));
    const QList<DanmakuSource> loaded = co_await std::move(loading);
    // A vanished state gives the same result as servers that found nothing: no sources and a count
    // of 0.
    if (!state)
        co_return DanmakuLoad{};
    const AppSettings &now = state->settings();
    // The count is taken before filtering, so a count of 2 with an empty list means that the rules
    // removed both sources.
    co_return DanmakuLoad{processDanmakuSources(loaded, now.danmakuBlockWords, now.danmakuMergeDuplicates),
                          loaded.size()};
}

QCoro::Task<std::optional<DanmakuLoad>> loadChosenDanmakuEpisode(AppState &appState, DandanplaySearchCandidate chosen,
                                                                 QString title)
{
    QPointer<AppState> state(&appState);
    // Used only up to the wait. Afterwards this reference may dangle, so the settings are fetched
    // again through the guarded pointer.
    const AppSettings &s = appState.settings();
    QCoro::Task<std::optional<DanmakuSource>> loading = loadOnlineDanmakuByEpisodeId(
        chosen.apiUrl, chosen.episodeId, toId(s.danmakuChConvert), s.danmakuMergeRelated, chosen.sourceLabel, title);
    const std::optional<DanmakuSource> source = co_await std::move(loading);
    // A missing source and a vanished state both end as nullopt.
    if (!source || !state)
        co_return std::nullopt;
    const AppSettings &now = state->settings();
    co_return DanmakuLoad{processDanmakuSources({*source}, now.danmakuBlockWords, now.danmakuMergeDuplicates), 1};
}

QString chosenDanmakuEpisodeTitle(const DandanplaySearchCandidate &chosen)
{
    // Trimming removes the joining space when one of the titles is empty.
    return QString(chosen.animeTitle + u' ' + chosen.episodeTitle).trimmed();
}

QString danmakuSearchKeyword(const QString &name)
{
    const QString stripped = stripFileExtension(name);
    const QString suggested = suggestDandanplaySearchInput(stripped).title;
    // The name without its extension is the fallback when no title could be suggested from it.
    return suggested.isEmpty() ? stripped : suggested;
}

QString rememberedDanmakuSourceName(const AppSettings &settings)
{
    // Given to DanmakuTimeline::appendAndSelect() as the preferred name, the empty string leaves
    // the last source selected.
    return settings.danmakuRememberSelectedSource ? settings.danmakuLastSelectedSourceName : QString();
}

QList<DanmakuItem> readDanmakuXml(const QByteArray &bytes, const AppSettings &settings)
{
    // Goes from bytes to text to comments, then applies the same two settings as the online loads,
    // here to a plain list of comments instead of sources.
    return processDanmakuItems(DanmakuParser::parseBilibiliXml(DanmakuParser::decodeBytes(bytes)),
                               settings.danmakuBlockWords, settings.danmakuMergeDuplicates);
}

} // namespace tavimo
