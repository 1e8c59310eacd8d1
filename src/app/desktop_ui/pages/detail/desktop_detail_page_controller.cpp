/*
 * Keeps the user's choices and the running actions of a detail page, and turns them into calls on
 * the view model, the server adapter and the launchers. State changes are announced through
 * changed(), which also relays the model's own signal, and results for the user go out as
 * message(). The played mark, the episode jump and the mpv hand-off are coroutines of one shape:
 * raise a flag, announce it, wait, then lower the flag and announce again. The page can be
 * destroyed during a wait, so each checks a QPointer to itself before it touches a member.
 */
#include "app/desktop_ui/pages/detail/desktop_detail_page_controller.h"

#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/models/desktop_failure_text.h"
#include "core/guarded_task.h"
#include "core/sort_by_key.h"
#include "state/app_state.h"

#include <QDesktopServices>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace tavimo {

namespace {
QString typeOf(const MediaItem &item) { return item.type.trimmed().toLower(); }

// Accepts only text that is a number as a whole once trimmed: " 12 " gives 12, while "12a" and an
// empty text give no value.
std::optional<int> parseNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}
} // namespace

// Both launchers start as the real ones; setMpvLauncher() and setUrlLauncher() can swap them
// afterwards.
DesktopDetailPageController::DesktopDetailPageController(std::shared_ptr<DesktopDetailViewModel> viewModel,
                                                         DesktopUiLanguage language, OpenItem onOpenItem,
                                                         std::function<void()> onPlay, QObject *parent)
    : QObject(parent), m_viewModel(std::move(viewModel)), m_language(language), m_onOpenItem(std::move(onOpenItem)),
      m_onPlay(std::move(onPlay)), m_mpvLauncher(external_mpv::standardLauncher()),
      m_urlLauncher([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    connectViewModel();
}

void DesktopDetailPageController::connectViewModel()
{
    // Without this a replaced model would go on triggering changed(). On the first call the
    // connection is still empty and disconnect() does nothing.
    disconnect(m_viewModelConnection);
    m_viewModelConnection =
        connect(m_viewModel.get(), &DesktopDetailViewModel::changed, this, &DesktopDetailPageController::changed);
}

void DesktopDetailPageController::start() { startGuarded(m_viewModel->load()); }

void DesktopDetailPageController::replaceViewModel(std::shared_ptr<DesktopDetailViewModel> viewModel)
{
    // Handing in the model already shown is a no-op, so the track choice and typed jump numbers
    // survive it.
    if (viewModel == m_viewModel)
        return;
    m_viewModel = std::move(viewModel);
    connectViewModel();
    // The reset comes before the load and the signal, so a listener never sees the old choice
    // applied to the new model.
    resetTransientState();
    startGuarded(m_viewModel->load(true));
    emit changed();
}

// The marking and mpv flags are left out: they belong to coroutines that may still be waiting and
// that lower them afterwards.
void DesktopDetailPageController::resetTransientState()
{
    m_choice = {};
    m_playedOverride.reset();
    m_jumping = false;
    m_seasonJumpText.clear();
    m_episodeJumpText.clear();
}

DesktopDetailPageController::Layout DesktopDetailPageController::layout() const
{
    const DesktopDetailViewModel &vm = *m_viewModel;
    // Progress shows only while there is nothing else to show. Once a detail has an id or an error
    // is set, a reload leaves the content in place.
    return vm.loading() && vm.error().isEmpty() && vm.detail().id.isEmpty() ? Layout::progress : Layout::content;
}

bool DesktopDetailPageController::isEpisodeOrMovie() const
{
    const QString type = typeOf(m_viewModel->detail());
    return type == u"episode" || type == u"movie";
}

bool DesktopDetailPageController::isMovie() const { return typeOf(m_viewModel->detail()) == u"movie"; }

bool DesktopDetailPageController::showsError() const { return !m_viewModel->error().trimmed().isEmpty(); }

// Resolved afresh on each call and not cached, so it follows the model, the choice and the
// language without any invalidation.
TrackSelectionState DesktopDetailPageController::trackSelection() const
{
    return detail_media::resolveTrackSelection(m_viewModel->detail(), m_viewModel->playbackInfo(), m_choice,
                                               m_language);
}

void DesktopDetailPageController::chooseSource(const QString &value)
{
    m_choice.sourceId = value;
    // Track indexes count within one source, so a new source drops both: audio goes back to unset,
    // and subtitles to -1, the value "off" also gives.
    m_choice.audioIndex.reset();
    m_choice.subtitleIndex = -1;
    emit changed();
}

void DesktopDetailPageController::chooseAudio(const QString &value)
{
    m_choice.audioIndex = parseNumber(value);
    emit changed();
}

void DesktopDetailPageController::chooseSubtitle(const QString &value)
{
    // Both "off" and text that is no number end as -1; "3" ends as 3.
    m_choice.subtitleIndex = value == u"off" ? -1 : parseNumber(value).value_or(-1);
    emit changed();
}

// The override set by a toggle wins over the loaded mark, and keeps winning until
// replaceViewModel() clears it.
bool DesktopDetailPageController::displayedPlayed() const
{
    return m_playedOverride.value_or(m_viewModel->detail().played);
}

// Takes the mark as it is now and sends its opposite. The item is taken by value because the
// coroutine still needs it after its waits.
QCoro::Task<> DesktopDetailPageController::toggleItemPlayedMark(bool played, MediaItem item)
{
    // A second click while a mark is on its way is dropped, so two requests cannot cross.
    if (m_markingPlayed)
        co_return;
    DesktopDetailViewModel &vm = *m_viewModel;
    std::optional<ServerAccess> access = resolveServerAccess(vm.appState(), vm.server());
    // The access held by the app state comes first; the model's own is only the fallback.
    if (!access)
        access = vm.access();
    if (!access) {
        emit message(t(u"Not connected to server"_qs, u"未连接服务器"_qs));
        co_return;
    }
    const bool target = !played;
    m_markingPlayed = true;
    // The new mark shows before the server answers: with played false the target is true and
    // displayedPlayed() returns true at once. The outer catch puts the old value back.
    m_playedOverride = target;
    emit changed();
    // The model outlives a closed page; the page itself may not, nor the state that made it.
    const std::shared_ptr<DesktopDetailViewModel> model = m_viewModel;
    QPointer<AppState> appState(&vm.appState());
    QPointer<DesktopDetailPageController> self(this);
    try {
        QCoro::Task<void> marking = access->adapter->updatePlaybackPosition(access->session, item.id, 0, target);
        co_await std::move(marking);
        // The model reads the state when it loads.
        if (appState && !model->released())
            startGuarded(model->load(true));
        // The inner try keeps a failed list refresh away from the outer catch, which would take
        // back a mark the server has already accepted.
        try {
            // An episode updates the list from the item and its new mark; other types reload the
            // list. The app state is tested again because it may have gone during the wait.
            if (appState && typeOf(item) == u"episode") {
                QCoro::Task<> updating = appState->content().updateContinueWatchingAfterPlaybackMark(item, target);
                co_await std::move(updating);
            } else if (appState) {
                QCoro::Task<QList<MediaItem>> reloading = appState->content().loadContinueWatching(true, true);
                co_await std::move(reloading);
            }
        } catch (const std::exception &) {
            // The continue-watching list catches up on its next load.
        }
        if (appState)
            startGuarded(appState->content().loadHome(true));
        if (self)
            emit message(target ? t(u"Marked as watched"_qs, u"已标记为已播放"_qs)
                                : t(u"Marked as unwatched"_qs, u"已标记为未播放"_qs));
    } catch (const std::exception &) {
        // Even the failure text needs a live page, since the language is a member.
        if (self) {
            m_playedOverride = played;
            emit message(t(u"Failed to mark watched: "_qs, u"标记失败："_qs)
                         + desktopFailureText(std::current_exception(), m_language));
        }
    }
    // Success and failure both arrive here, and with the page gone there is no flag left to lower.
    if (!self)
        co_return;
    m_markingPlayed = false;
    emit changed();
}

// Asks for the same access and seasons that jumpToSeasonEpisode() checks again, where a lack of
// either is answered with a message.
bool DesktopDetailPageController::jumpEnabled() const
{
    return !m_jumping && m_viewModel->access().has_value() && !m_viewModel->seasons().isEmpty();
}

QCoro::Task<> DesktopDetailPageController::onJumpSubmitted(bool fromSeasonField)
{
    if (m_jumping)
        co_return;
    const QString season = m_seasonJumpText.trimmed(), episode = m_episodeJumpText.trimmed();
    // Submitting a season alone from its own field only moves on to the episode field. The same
    // texts submitted from the episode field go through and open the season.
    if (fromSeasonField && !season.isEmpty() && episode.isEmpty()) {
        emit focusEpisodeField();
        co_return;
    }
    if (season.isEmpty() && episode.isEmpty())
        co_return;
    // Text that is no number is passed on as no number, just like an empty field.
    QCoro::Task<> jumping = jumpToSeasonEpisode(parseNumber(episode), parseNumber(season));
    co_await std::move(jumping);
}

QCoro::Task<> DesktopDetailPageController::jumpToSeasonEpisode(std::optional<int> episodeNumber,
                                                               std::optional<int> seasonNumber)
{
    const DesktopDetailViewModel &vm = *m_viewModel;
    const std::optional<ServerAccess> access = vm.access();
    if (!access) {
        emit message(t(u"No server"_qs, u"未连接服务器"_qs));
        co_return;
    }
    if (vm.seasons().isEmpty()) {
        emit message(t(u"No seasons"_qs, u"暂无季度信息"_qs));
        co_return;
    }
    // The target and the access are copies, so the fetch below does not depend on the model
    // staying in place.
    const std::optional<MediaItem> target = jumpTargetSeason(vm.seasons(), vm.detail(), seasonNumber);
    if (!target) {
        emit message(t(u"Season not found"_qs, u"未找到对应的季度"_qs));
        co_return;
    }
    // Without a positive episode number the season itself is opened. Nothing is fetched, so the
    // jumping flag is not needed.
    if (!episodeNumber || *episodeNumber <= 0) {
        openItem(*target);
        co_return;
    }
    m_jumping = true;
    emit changed();
    QPointer<DesktopDetailPageController> self(this);
    try {
        QCoro::Task<PagedResult<MediaItem>> fetching = access->adapter->fetchEpisodes(access->session, target->id);
        QList<MediaItem> episodes = (co_await std::move(fetching)).items;
        if (!self)
            co_return;
        // Orders by number, then by name without regard to case. When two episodes share number 5,
        // the search below therefore takes the one whose name sorts first.
        sortByKey(episodes, [](const MediaItem &e) { return std::pair(e.indexNumber.value_or(0), e.name.toLower()); });
        const auto found = std::find_if(episodes.cbegin(), episodes.cend(), [&](const MediaItem &e) {
            // An episode without a number never matches, although the sort above places it as 0.
            return e.indexNumber == qint64(*episodeNumber);
        });
        if (found == episodes.cend()) {
            const QString n = QString::number(*episodeNumber);
            emit message(t(u"Episode "_qs + n + u" not found"_qs, u"未找到第 "_qs + n + u" 集"_qs));
        } else {
            // Cleared only on success, so a number that was not found stays in the field to be
            // corrected.
            m_episodeJumpText.clear();
            openItem(*found);
        }
    } catch (const std::exception &) {
        if (!self)
            co_return;
        emit message(t(u"Jump failed: "_qs, u"跳转失败："_qs)
                     + desktopFailureText(std::current_exception(), m_language));
    }
    // Checked again because opening the item runs outside code, which may close the page.
    if (!self)
        co_return;
    m_jumping = false;
    emit changed();
}

// With seasons numbered 2010, 2011 and 2012, asking for 2011 matches by number. Asking for 2
// matches no number and takes the second in sorted order, and asking for 5 gives nothing.
std::optional<MediaItem> DesktopDetailPageController::jumpTargetSeason(const QList<MediaItem> &unsorted,
                                                                       const MediaItem &detail,
                                                                       std::optional<int> seasonNumber)
{
    if (unsorted.isEmpty())
        return std::nullopt;
    const QList<MediaItem> seasons = DesktopDetailViewModel::sortSeasons(unsorted);
    const auto withId = [&](const QString &id) -> std::optional<MediaItem> {
        for (const MediaItem &s : seasons)
            if (s.id == id)
                return s;
        return std::nullopt;
    };
    if (!seasonNumber) {
        if (typeOf(detail) == u"season")
            return withId(detail.id);
        // An episode finds its season through its parent id. If that season is not in the list the
        // result is empty, and no other season stands in.
        if (typeOf(detail) == u"episode")
            return withId(detail.parentId.value_or(QString()).trimmed());
        return seasons.first();
    }
    // The whole list is searched by number before place counts, so a real season 2 wins over
    // whichever season stands second.
    for (const MediaItem &s : seasons)
        if (DesktopDetailViewModel::seasonNumber(s) == *seasonNumber)
            return s;
    if (*seasonNumber >= 1 && *seasonNumber <= seasons.size())
        return seasons[*seasonNumber - 1];
    return std::nullopt;
}

// For types other than season and episode this is the first season in the model's own order, with
// no sorting here. An episode without a parent id gives no value.
std::optional<QString> DesktopDetailPageController::currentSeasonId() const
{
    const MediaItem &detail = m_viewModel->detail();
    const QString type = typeOf(detail);
    if (type == u"season")
        return detail.id;
    if (type == u"episode")
        return detail.parentId;
    if (!m_viewModel->seasons().isEmpty())
        return m_viewModel->seasons().first().id;
    return std::nullopt;
}

QCoro::Task<> DesktopDetailPageController::launchExternalMpv(MediaItem item, TrackSelectionState selection)
{
    if (m_launchingMpv)
        co_return;
    const DesktopDetailViewModel &vm = *m_viewModel;
    // The request gathers what the hand-off needs from the model up front, so nothing is read from
    // the model after the wait.
    external_mpv::Request request;
    request.access = vm.access();
    request.episodes = vm.episodes();
    request.item = item;
    request.selectedSourceValue = selection.sourceValue;
    request.mpvPath = vm.appState().settings().externalMpvPath;
    request.deviceId = vm.appState().deviceId();
    using Outcome = external_mpv::Outcome;
    // This check and the next return before the launching flag is raised, so they have no flag to
    // lower.
    if (!request.access) {
        emit message(t(u"No connected media server"_qs, u"未连接媒体服务器"_qs));
        co_return;
    }
    // The second test runs only when the first found an item, which makes its dereference valid.
    // An item with a blank id counts as not playable.
    if (!external_mpv::resolvePlayableItem(request.episodes, item).has_value()
        || external_mpv::resolvePlayableItem(request.episodes, item)->id.trimmed().isEmpty()) {
        emit message(t(u"No playable media found for this item"_qs, u"当前条目无可播放资源"_qs));
        co_return;
    }
    m_launchingMpv = true;
    emit changed();
    QPointer<DesktopDetailPageController> self(this);
    QCoro::Task<Outcome> handing = external_mpv::handOff(std::move(request), m_mpvLauncher);
    const Outcome outcome = co_await std::move(handing);
    if (!self)
        co_return;
    // The cases end in break, not return, so that control reaches the lowering of the flag below.
    switch (outcome) {
    case Outcome::launched: emit message(t(u"Launched external MPV"_qs, u"已调用外部 MPV"_qs)); break;
    case Outcome::launchFailed:
        emit message(t(u"Failed to launch MPV. Configure MPV executable path in settings."_qs,
                       u"调用外部 MPV 失败，请在设置中配置 MPV 路径"_qs));
        break;
    case Outcome::noMediaSource: emit message(t(u"Unable to resolve media source"_qs, u"无法解析媒体源"_qs)); break;
    case Outcome::noAccess: emit message(t(u"No connected media server"_qs, u"未连接媒体服务器"_qs)); break;
    case Outcome::noPlayableItem:
        emit message(t(u"No playable media found for this item"_qs, u"当前条目无可播放资源"_qs));
        break;
    case Outcome::failed: emit message(t(u"Failed to launch external MPV"_qs, u"调用外部 MPV 失败"_qs)); break;
    }
    m_launchingMpv = false;
    emit changed();
}

void DesktopDetailPageController::openExternalLink(const QString &url)
{
    if (url.trimmed().isEmpty())
        return;
    // A missing launcher and one that reports failure lead to the same message.
    if (!m_urlLauncher || !m_urlLauncher(QUrl(url.trimmed())))
        emit message(t(u"Unable to open link"_qs, u"无法打开链接"_qs));
}

void DesktopDetailPageController::play()
{
    if (m_onPlay)
        m_onPlay();
}

// The model's server goes along with the item, so the receiver knows where the item belongs.
void DesktopDetailPageController::openItem(const MediaItem &item)
{
    if (m_onOpenItem)
        m_onOpenItem(item, m_viewModel->server());
}

} // namespace tavimo
