/*
 * Carries out the touch layout's actions on the network playback page by passing them to the
 * page's controller, the chrome controller and the player service. Its own state is just the
 * orientation choice and whether the episode picker is open; changes to either are announced
 * through changed(), which the layout reads back through the getters. Actions that touch the page
 * again after a co_await first check that this object still exists and that the page is not
 * disposed, because the user can leave while a seek, a load or a shader change is running.
 */
#include "app/pages/network_playback/touch_playback_controller.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/network_playback_reports.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/playback_chrome/anime4k_texts.h"
#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"
#include "player/player_service.h"
#include "state/app_state.h"

#include <QPointer>

namespace tavimo {

TouchPlaybackController::TouchPlaybackController(PlayNetworkController &playback, DesktopChromeController &chrome,
                                                 QObject *parent)
    : QObject(parent), m_playback(playback), m_chrome(chrome)
{
    // The picker's button follows the item's details as they load.
    connect(&playback.episodes(), &EpisodePickerController::changed, this, &TouchPlaybackController::changed);
}

QString TouchPlaybackController::title() const
{
    return m_playback.args().title;
}

QString TouchPlaybackController::decodingTooltip() const
{
    return u"软硬解切换（当前："_qs + (m_playback.hardwareDecoding() ? u"硬解"_qs : u"软解"_qs) + u"）"_qs;
}

QString TouchPlaybackController::orientationText(OrientationMode mode)
{
    switch (mode) {
    case OrientationMode::Auto: return u"Orientation: Auto"_qs;
    case OrientationMode::Landscape: return u"Orientation: Landscape"_qs;
    case OrientationMode::Portrait: return u"Orientation: Portrait"_qs;
    }
    // Reached only by a value outside the enum.
    return {};
}

QCoro::Task<> TouchPlaybackController::cycleOrientationMode()
{
    // The modes run 0, 1, 2 and back to 0, since (2 + 1) % 3 is 0. The 3 is the number of
    // enumerators and must change with them.
    m_orientationMode = OrientationMode((int(m_orientationMode) + 1) % 3);
    repaint();
    emit m_playback.snackBar(orientationText(m_orientationMode));
    // The platform's orientation is not the page's to set here.
    co_return;
}

QCoro::Task<> TouchPlaybackController::reload()
{
    co_await m_playback.reload();
}

QCoro::Task<> TouchPlaybackController::toggleHardwareDecoding()
{
    // The choice lasts for the page and is not stored.
    co_await m_playback.toggleHardwareDecoding();
}

QJsonObject TouchPlaybackController::appBarSlotParams() const
{
    const QString itemId = m_playback.args().itemId;
    const QString title = m_playback.args().title;
    // The item id and title appear twice, at the top level and inside the "playback" object, so
    // both places must be kept the same.
    return QJsonObject{{u"page"_qs, u"player"_qs},
                       {u"source"_qs, u"network"_qs},
                       {u"itemId"_qs, itemId},
                       {u"title"_qs, title},
                       {u"playback"_qs, QJsonObject{{u"itemId"_qs, itemId}, {u"title"_qs, title}}}};
}

QString TouchPlaybackController::anime4kMenuText() const
{
    return u"Anime4K："_qs + label(m_playback.anime4kPreset());
}

QString TouchPlaybackController::anime4kDescription(Anime4kPreset preset)
{
    // The qualification is needed: the member hides the free function of the same name, and an
    // unqualified call would recurse without end.
    return tavimo::anime4kDescription(preset);
}

QCoro::Task<> TouchPlaybackController::switchCore()
{
    // No core is switched here; the action ends with the message.
    if (!m_playback.disposed())
        emit m_playback.snackBar(exoOnlyText.toString());
    co_return;
}

QCoro::Task<> TouchPlaybackController::setRate(double rate)
{
    // The controls appear even if the player is not ready; the rate is then dropped, not
    // remembered for later.
    m_chrome.showControls();
    if (m_playback.playerReady())
        m_chrome.setRate(rate);
    co_return;
}

QCoro::Task<> TouchPlaybackController::seekTo(std::chrono::microseconds target)
{
    QPointer<TouchPlaybackController> self(this);
    PlayerService &service = m_playback.playerService();
    // The position is recorded and reported only after the seek completes, so a seek that throws
    // leaves the last position as it was.
    co_await service.seek(target, m_playback.appState().settings().flushBufferOnSeek);
    if (!self || m_playback.disposed())
        co_return;
    m_playback.setLastPosition(target);
    m_playback.reports().maybeReportPlaybackProgress(target, true);
}

QCoro::Task<> TouchPlaybackController::play()
{
    m_chrome.showControls();
    co_await m_playback.playerService().play();
}

QCoro::Task<> TouchPlaybackController::pause()
{
    m_chrome.showControls();
    co_await m_playback.playerService().pause();
}

QCoro::Task<> TouchPlaybackController::seekBackward()
{
    m_chrome.showControls();
    const auto step = std::chrono::seconds(m_playback.appState().settings().seekBackwardSeconds);
    // Clamped at the start: at 4 s with a 10 s step the target is 0, not -6 s.
    co_await seekTo(std::max(std::chrono::microseconds(0), m_playback.lastPosition() - step));
}

QCoro::Task<> TouchPlaybackController::seekForward()
{
    m_chrome.showControls();
    std::chrono::microseconds target =
        m_playback.lastPosition() + std::chrono::seconds(m_playback.appState().settings().seekForwardSeconds);
    const std::chrono::microseconds duration = m_playback.playerService().duration();
    // A duration of zero means there is no end to clamp to, so the target is left alone. With a
    // known one, 95 s plus 10 s in a 100 s video becomes 100 s.
    if (duration.count() > 0 && target > duration)
        target = duration;
    co_await seekTo(target);
}

bool TouchPlaybackController::canShowEpisodePickerButton() const
{
    const EpisodePickerController &episodes = m_playback.episodes();
    // An open picker keeps its button whatever the item says, so it can still be closed from
    // there.
    if (m_episodePickerOpen || episodes.itemLoading())
        return true;
    // A series id of blanks counts as none.
    return episodes.item() && !episodes.item()->seriesId.value_or(QString()).trimmed().isEmpty();
}

QCoro::Task<> TouchPlaybackController::toggleEpisodePicker()
{
    if (m_episodePickerOpen) {
        closeEpisodePicker();
        co_return;
    }
    m_chrome.showControls(false);
    // The open state is announced before the load is awaited, so the picker can show while its
    // episodes are still coming.
    m_episodePickerOpen = true;
    repaint();
    // The season load clears an earlier failure as it starts.
    co_await m_playback.episodes().ensureLoaded();
}

void TouchPlaybackController::closeEpisodePicker()
{
    // Closing twice emits nothing the second time; playEpisode() relies on this and closes without
    // asking.
    if (!m_episodePickerOpen)
        return;
    m_episodePickerOpen = false;
    repaint();
}

void TouchPlaybackController::playEpisode(const MediaItem &episode)
{
    closeEpisodePicker();
    m_playback.episodes().playEpisode(episode);
}

QCoro::Task<> TouchPlaybackController::applyAnime4kFromSheet(std::optional<Anime4kPreset> chosen)
{
    QPointer<TouchPlaybackController> self(this);
    // Choosing the preset already in use is treated like a dismissal: nothing is stored, applied
    // or announced.
    if (m_playback.disposed() || !chosen || *chosen == m_playback.anime4kPreset())
        co_return;
    const Anime4kPreset preset = *chosen;
    m_playback.setAnime4kPreset(preset);
    AppState &state = m_playback.appState();
    // Storing is started but not awaited, so the picture does not wait for it.
    startGuarded(state.playbackSettings().setAnime4kPreset(preset));
    PlayerService &service = m_playback.playerService();
    // Without a ready player of our own the preset is kept for the page and in the settings, and
    // no message is shown.
    if (!m_playback.playerReady() || service.isExternalPlayback())
        co_return;
    bool failed = false;
    try {
        QCoro::Task<> applying = Anime4k::apply(service.player(), preset);
        co_await std::move(applying);
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the failure is only noted here and
        // the clean-up runs below.
        failed = true;
    }
    if (!self || m_playback.disposed())
        co_return;
    if (!failed) {
        emit m_playback.snackBar(preset == Anime4kPreset::Off ? u"已关闭 Anime4K"_qs
                                                              : u"已启用 Anime4K："_qs + label(preset));
        co_return;
    }
    // A failed preset falls back to Off for the page and in the settings, so the same failure is
    // not carried into the next playback.
    m_playback.setAnime4kPreset(Anime4kPreset::Off);
    startGuarded(state.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
    // Readiness is asked again because it may have changed while the shaders were being applied.
    if (MpvPlayer *player = m_playback.playerReady() ? service.player() : nullptr) {
        try {
            QCoro::Task<> clearing = Anime4k::clear(player);
            co_await std::move(clearing);
        } catch (...) {
        }
    }
    if (self && !m_playback.disposed())
        emit m_playback.snackBar(anime4kFailedText.toString());
}

QCoro::Task<std::optional<QJsonArray>> TouchPlaybackController::versionSheetSources()
{
    QPointer<TouchPlaybackController> self(this);
    QJsonArray sources;
    try {
        QCoro::Task<QJsonArray> loading = m_playback.versions().ensureMediaSourcesLoaded();
        sources = co_await std::move(loading);
    } catch (...) {
        // A failed load is handled as an empty list, so both end in the same message.
        sources = {};
    }
    // With the page gone the result is none as well, but without a message.
    if (!self || m_playback.disposed())
        co_return std::nullopt;
    if (sources.isEmpty()) {
        emit m_playback.snackBar(noVersionsText.toString());
        co_return std::nullopt;
    }
    co_return sources;
}

QCoro::Task<> TouchPlaybackController::switchVersionFromSheet(std::optional<QString> id, QJsonArray sources)
{
    // The trim only tests for a blank id; the id itself is passed on unchanged.
    if (m_playback.disposed() || !id || id->trimmed().isEmpty())
        co_return;
    QCoro::Task<> switching = m_playback.versions().switchToSource(*id, std::move(sources));
    co_await std::move(switching);
}

} // namespace tavimo
