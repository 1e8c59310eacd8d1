/*
 * Feeds danmaku to one playback page: loads produce sources, the timeline holds them with a
 * cursor, and position reports drain the items that fall due onto the stage. The online, manual
 * and file loads are coroutines that meet in appendAndSelect, which selects a source, turns
 * danmaku on and realigns the cursor. The page or this object may go away at a suspension, so they
 * test a QPointer first and m_shown after it before showing a result. Panel setters change the
 * page's copy and emit changed() before they start storing; merging duplicates has no copy and
 * waits for the store.
 */
#include "app/pages/network_playback/network_danmaku_controller.h"

#include "app/dialogs/danmaku_manual_search_dialog.h"
#include "app/pages/playback_chrome/danmaku_loader.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavimo {

namespace {

QCoro::Task<std::optional<PickedDanmakuFile>> pickXmlFile(QWidget *context)
{
    // The dialog can be gone when the await returns, with its parent or through delete-on-close,
    // so the QPointer is tested before selectedFiles() is read.
    QPointer<QFileDialog> dialog = new QFileDialog(context, QString(), QString(), u"XML (*.xml)"_qs);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QCoro::Task<int> picking = execDialog(dialog);
    const int result = co_await std::move(picking);
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty())
        co_return std::nullopt;
    co_return PickedDanmakuFile{files.first(), QFileInfo(files.first()).fileName()};
}

} // namespace

NetworkDanmakuController::NetworkDanmakuController(AppState &appState, Hooks hooks, QObject *parent)
    : QObject(parent), m_appState(appState), m_hooks(std::move(hooks))
{
    // These members have no initialisers in the class, so they hold nothing usable until this
    // point. Later changes to the stored settings don't reach them from here.
    const AppSettings &s = m_appState.settings();
    m_enabled = s.danmakuEnabled;
    m_showHeatmap = s.danmakuShowHeatmap;
    m_look = DanmakuAppearance::fromSettings(s);
    // manualMatch() and pickFile() call these two hooks untested, so both must be filled here. The
    // defaults read m_dialogContext when they are called, which lets setDialogContext() come after
    // construction.
    if (!m_hooks.manualSearch) {
        m_hooks.manualSearch = [this](QStringList urls, QString keyword) {
            return showDanmakuManualSearchDialog(m_dialogContext.data(),
                                                 std::move(urls), std::move(keyword));
        };
    }
    if (!m_hooks.pickFile)
        m_hooks.pickFile = [this] { return pickXmlFile(m_dialogContext.data()); };
}

// Without a hook from the page, the position of the last report or seek stands in.
NetworkDanmakuController::Micros NetworkDanmakuController::lastPosition() const
{
    return m_hooks.lastPosition ? m_hooks.lastPosition() : m_trackedPosition;
}

// ---- the page's hooks

void NetworkDanmakuController::onOpenStarted()
{
    m_timeline.rewind();
    m_onlineLoading = false;
    m_manualSearching = false;
    emit changed();
}

void NetworkDanmakuController::maybeAutoLoad()
{
    // Asks the stored setting, not m_enabled, so switching danmaku on for this page alone doesn't
    // start an automatic load. Passing false keeps the load silent when it finds nothing or fails.
    const AppSettings &s = m_appState.settings();
    if (s.danmakuEnabled && s.danmakuLoadMode == DanmakuLoadMode::Online)
        startGuarded(loadOnline(false));
}

void NetworkDanmakuController::onPosition(Micros position)
{
    const Micros previous = m_trackedPosition;
    m_trackedPosition = position;
    // Ordinary playback moves in small steps, and a larger one means the cursor no longer fits.
    // After a report at 10 s, anything from 8 s to 13 s just drains; 7.9 s or 13.1 s moves the
    // cursor first. The drain must come after that, or it would start from the old place.
    if (position < previous - backwardJump || position > previous + forwardJump)
        syncCursor(position);
    drain(position);
}

void NetworkDanmakuController::onSeeked(Micros target)
{
    // Recording the target makes the next report measure its step from there, so a long seek isn't
    // taken for a second jump.
    m_trackedPosition = target;
    syncCursor(target);
}

// ---- timing

void NetworkDanmakuController::drain(Micros position)
{
    if (m_enabled)
        m_timeline.drain(position);
}

void NetworkDanmakuController::rebuildHeatmap()
{
    // Zero stands for an unknown duration, the same value the hook gives while the player has
    // none.
    m_timeline.rebuildHeatmap(m_showHeatmap, m_hooks.playerDuration ? m_hooks.playerDuration() : Micros(0));
}

// ---- loads

QString NetworkDanmakuController::buildMatchName(const MediaItem &item, const QString &pageTitle)
{
    // A series name wins over the item's own name. Series "Abc" with episode 5 gives "Abc 第5集";
    // with no number, or one below 1, it gives "Abc" alone.
    const QString series = item.seriesName.trimmed();
    if (!series.isEmpty()) {
        if (item.indexNumber && *item.indexNumber >= 1)
            return series + u" 第" + QString::number(*item.indexNumber) + u"集";
        return series;
    }
    QString base = item.name.trimmed();
    if (base.isEmpty())
        base = pageTitle;
    // The extension is cut only for the suggestion. When no title comes out of it, base is
    // returned as it was, extension included.
    const QString title = suggestDandanplaySearchInput(stripFileExtension(base)).title;
    return title.isEmpty() ? base : title;
}

// Common end of the three loads. It switches danmaku on for the page without storing that. The
// remembered name is looked up only when byRememberedName is set; the manual match passes false,
// since the user has just picked an episode.
void NetworkDanmakuController::appendAndSelect(const QList<DanmakuSource> &added, bool byRememberedName)
{
    m_timeline.appendAndSelect(added, byRememberedName ? rememberedDanmakuSourceName(m_appState.settings()) : QString());
    m_enabled = true;
    rebuildHeatmap();
    // Loading took time, so the position is asked for again and the cursor is set for the newly
    // selected items.
    m_trackedPosition = lastPosition();
    syncCursor(m_trackedPosition);
    emit changed();
}

// The access function is taken by value because the coroutine keeps its own copy across the await.
// No member is read after the await, so the controller may be destroyed meanwhile; callers check
// for that themselves.
QCoro::Task<std::optional<MediaItem>>
NetworkDanmakuController::lookUpItemDetail(std::function<std::optional<ServerAccess>()> access)
{
    std::optional<MediaItem> detail;
    try {
        const std::optional<ServerAccess> resolved = access ? access() : std::nullopt;
        if (resolved) {
            QCoro::Task<MediaItem> lookup = resolved->adapter->fetchItemDetail(resolved->session, m_hooks.itemId);
            detail = co_await std::move(lookup);
        }
    } catch (...) {
        // The lookup only sharpens the match; the title serves without it.
        detail.reset();
    }
    co_return detail;
}

QCoro::Task<> NetworkDanmakuController::loadOnline(bool userRequested)
{
    QPointer<NetworkDanmakuController> self(this);
    // A copy, so the request built after the lookup uses the same settings that passed the check
    // for API addresses.
    const AppSettings settings = m_appState.settings();
    if (settings.danmakuApiUrls.isEmpty()) {
        if (userRequested && m_shown)
            emit snackBar(noApiText.toString());
        co_return;
    }

    // The page may be left while the lookup runs: nothing of this controller is read until
    // the guard says it still stands, on success and on failure alike.
    const QString title = m_hooks.title;
    QCoro::Task<std::optional<MediaItem>> lookup = lookUpItemDetail(m_hooks.resolveAccess);
    const std::optional<MediaItem> detail = co_await std::move(lookup);
    if (!self)
        co_return;
    QString name = title;
    qint64 size = 0;
    qint64 durationSeconds = 0;
    if (detail) {
        name = buildMatchName(*detail, title);
        size = detail->size.value_or(0);
        // Ticks are 100 ns long, so 14,400,000,000 of them give 1440 s. A value that rounds to 0,
        // such as 4,000,000 ticks (0.4 s), falls through to the player's duration below.
        if (detail->runTimeTicks && *detail->runTimeTicks > 0)
            durationSeconds = std::clamp<qint64>(std::llround(double(*detail->runTimeTicks) / 1e7), 0, 2147483648LL);
    }
    // Also covers a failed lookup or an item without a run time. The result stays 0 if the player
    // doesn't know its duration either.
    if (durationSeconds <= 0 && m_hooks.playerDuration)
        durationSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_hooks.playerDuration()).count();

    try {
        OnlineDanmakuLoadRequest request;
        applyDanmakuLoadSettings(request, settings);
        request.fileName = name;
        request.fileSizeBytes = size;
        request.throwIfEmpty = userRequested;
        request.videoDurationSeconds = std::max<qint64>(durationSeconds, 0);
        const DanmakuLoad load = co_await loadMatchedDanmaku(m_appState, std::move(request));
        // self must come first: m_shown is a member and can't be read once the object is gone.
        if (!self || !m_shown)
            co_return;
        if (load.kept.isEmpty()) {
            if (userRequested)
                emit snackBar(noOnlineMatchText.toString());
            co_return;
        }
        // What is appended is load.kept, while the message below counts load.found.
        appendAndSelect(load.kept, true);
        if (userRequested)
            emit snackBar(onlineLoadedPrefix + QString::number(load.found) + onlineLoadedSuffix);
    } catch (const std::exception &e) {
        // The exception may arrive after the controller was destroyed, so self is tested before
        // the signal is emitted. Failures of an automatic load end here without a message.
        if (self && userRequested && m_shown)
            emit snackBar(onlineFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"playback"));
    }
}

QCoro::Task<> NetworkDanmakuController::manualMatch()
{
    QPointer<NetworkDanmakuController> self(this);
    const QStringList urls = m_appState.settings().danmakuApiUrls;
    if (urls.isEmpty()) {
        if (m_shown)
            emit snackBar(noApiText.toString());
        co_return;
    }
    const QString itemTitle = m_hooks.title;
    QCoro::Task<std::optional<MediaItem>> lookup = lookUpItemDetail(m_hooks.pageAccess);
    const std::optional<MediaItem> detail = co_await std::move(lookup);
    if (!self)
        co_return;
    // Without details the page title alone becomes the keyword, so a failed lookup doesn't stop
    // the manual search.
    const QString keyword = danmakuSearchKeyword(detail ? buildMatchName(*detail, itemTitle) : itemTitle);
    if (!m_shown)
        co_return;

    // An empty candidate means nothing was chosen, and the match ends without a message.
    const std::optional<DandanplaySearchCandidate> candidate = co_await m_hooks.manualSearch(urls, keyword);
    if (!self || !m_shown || !candidate)
        co_return;

    const QString title = chosenDanmakuEpisodeTitle(*candidate);
    try {
        // Three outcomes are told apart: no load at all, a load whose sources were all filtered
        // out, and one with something to show. Only the last changes the timeline.
        const std::optional<DanmakuLoad> load = co_await loadChosenDanmakuEpisode(m_appState, *candidate, title);
        if (!self || !m_shown)
            co_return;
        if (!load) {
            emit snackBar(manualEmptyText.toString());
            co_return;
        }
        if (load->kept.isEmpty()) {
            emit snackBar(manualFilteredText.toString());
            co_return;
        }
        appendAndSelect(load->kept, false);
        // An episode without a title is named by its id, so the message still says what was
        // loaded.
        emit snackBar(manualLoadedPrefix
                      + (title.isEmpty() ? u"episodeId="_qs + QString::number(candidate->episodeId) : title));
    } catch (const std::exception &e) {
        if (self && m_shown)
            emit snackBar(manualFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"playback"));
    }
}

QCoro::Task<> NetworkDanmakuController::pickFile()
{
    QPointer<NetworkDanmakuController> self(this);
    const std::optional<PickedDanmakuFile> picked = co_await m_hooks.pickFile();
    // Cancelling, a blank path and a file that can't be read all end quietly, leaving the current
    // sources as they are.
    if (!self || !picked || picked->path.trimmed().isEmpty())
        co_return;
    QFile file(picked->path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray bytes = file.readAll();
    // readAll() can't report a failure itself and may return partial data, so the file's error
    // state decides.
    if (file.error() != QFileDevice::NoError)
        co_return;
    const QList<DanmakuItem> items = readDanmakuXml(bytes, m_appState.settings());
    if (!m_shown)
        co_return;
    // Kept even when the filter left nothing: the user sees the file was taken.
    appendAndSelect({DanmakuSource{picked->name, items}}, true);
}

// ---- the panel's actions

void NetworkDanmakuController::setEnabledAndStore(bool enabled)
{
    // The page changes at once and doesn't wait for the setting to be stored. Clearing the stage
    // removes the items already on it, which stopping the drain alone wouldn't do.
    m_enabled = enabled;
    if (!enabled)
        m_timeline.clearStage();
    emit changed();
    startGuarded(m_appState.danmakuSettings().setDanmakuEnabled(enabled));
}

void NetworkDanmakuController::setEnabledForPage(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        m_timeline.clearStage();
    emit changed();
}

void NetworkDanmakuController::clearSources()
{
    m_timeline.clearSources();
    m_enabled = false;
    m_timeline.rewind();
    emit changed();
}

QCoro::Task<> NetworkDanmakuController::loadOnlineFromPanel()
{
    // One panel load at a time. The automatic load calls loadOnline() directly and so doesn't
    // raise this flag.
    if (m_onlineLoading)
        co_return;
    QPointer<NetworkDanmakuController> self(this);
    m_onlineLoading = true;
    emit changed();
    // The error is held back so that the busy flag drops on success and failure alike, then it is
    // thrown on to the caller.
    std::exception_ptr error;
    try {
        co_await loadOnline(true);
    } catch (...) {
        error = std::current_exception();
    }
    if (self && m_shown) {
        m_onlineLoading = false;
        emit changed();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> NetworkDanmakuController::manualSearchFromPanel()
{
    // Also refused while an online load started from the panel is running.
    if (m_manualSearching || m_onlineLoading)
        co_return;
    QPointer<NetworkDanmakuController> self(this);
    m_manualSearching = true;
    emit changed();
    std::exception_ptr error;
    try {
        co_await manualMatch();
    } catch (...) {
        error = std::current_exception();
    }
    if (self && m_shown) {
        m_manualSearching = false;
        emit changed();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> NetworkDanmakuController::chooseSource(int index)
{
    // An index the timeline doesn't accept changes nothing, neither the enabled flag nor the
    // remembered name.
    if (!m_shown || !m_timeline.select(index))
        co_return;
    m_enabled = true;
    rebuildHeatmap();
    m_trackedPosition = lastPosition();
    syncCursor(m_trackedPosition);
    emit changed();
    if (m_appState.settings().danmakuRememberSelectedSource && selectionValid())
        co_await m_appState.danmakuSettings().setDanmakuLastSelectedSourceName(m_timeline.selectedSource()->name);
}

void NetworkDanmakuController::setOffsetSeconds(double seconds)
{
    // The offset shifts which items are due at a given position, so the cursor has to be set anew
    // for the current one.
    m_timeline.setOffsetSeconds(seconds);
    emit changed();
    m_trackedPosition = lastPosition();
    syncCursor(m_trackedPosition);
}

void NetworkDanmakuController::setLaneLimit(Lanes lanes, double value, bool dragEnded)
{
    // The slider's value is rounded to whole lines, 7.6 becoming 8. Each step of a drag updates
    // the page's copy, and only the end of the drag writes the setting.
    const int lines = int(std::lround(value));
    int &field = lanes == Lanes::Scrolling ? m_look.maxLines
                 : lanes == Lanes::Top       ? m_look.topMaxLines
                                             : m_look.bottomMaxLines;
    field = lines;
    emit changed();
    if (!dragEnded)
        return;
    switch (lanes) {
    case Lanes::Scrolling:
        startGuarded(m_appState.danmakuSettings().setDanmakuMaxLines(lines));
        break;
    case Lanes::Top:
        startGuarded(m_appState.danmakuSettings().setDanmakuTopMaxLines(lines));
        break;
    case Lanes::Bottom:
        startGuarded(m_appState.danmakuSettings().setDanmakuBottomMaxLines(lines));
        break;
    }
}

void NetworkDanmakuController::setScale(double scale, bool dragEnded)
{
    m_look.scale = scale;
    emit changed();
    if (dragEnded)
        startGuarded(m_appState.danmakuSettings().setDanmakuScale(scale));
}

void NetworkDanmakuController::setOpacity(double opacity, bool dragEnded)
{
    m_look.opacity = opacity;
    emit changed();
    if (dragEnded)
        startGuarded(m_appState.danmakuSettings().setDanmakuOpacity(opacity));
}

void NetworkDanmakuController::setSpeed(double speed, bool dragEnded)
{
    m_look.speed = speed;
    emit changed();
    if (dragEnded)
        startGuarded(m_appState.danmakuSettings().setDanmakuSpeed(speed));
}

void NetworkDanmakuController::setBoldAndStore(bool bold)
{
    m_look.bold = bold;
    emit changed();
    startGuarded(m_appState.danmakuSettings().setDanmakuBold(bold));
}

void NetworkDanmakuController::setMergeDuplicatesAndStore(bool merge)
{
    QPointer<NetworkDanmakuController> self(this);
    // The lambda takes parameters instead of captures because its closure dies at the end of this
    // statement, while parameters live in the coroutine's frame. changed() waits for the store
    // since mergeDuplicates() reads the setting; c is used again only if self still stands.
    startGuarded([](NetworkDanmakuController *c, QPointer<NetworkDanmakuController> self, bool merge) -> QCoro::Task<> {
        co_await c->m_appState.danmakuSettings().setDanmakuMergeDuplicates(merge);
        if (self)
            emit c->changed();
    }(this, self, merge));
}

void NetworkDanmakuController::setPreventOverlapAndStore(bool prevent)
{
    m_look.preventOverlap = prevent;
    emit changed();
    startGuarded(m_appState.danmakuSettings().setDanmakuPreventOverlap(prevent));
}

// ---- state

QString NetworkDanmakuController::selectedName() const
{
    // The selected source may be dereferenced only while the selection is valid.
    return selectionValid() ? m_timeline.selectedSource()->name : noSelectionText.toString();
}

// Names keep the order of sources(), duplicates included, so a place in this list is also the
// source's index.
QStringList NetworkDanmakuController::sourceNames() const
{
    QStringList names;
    for (const DanmakuSource &s : m_timeline.sources())
        names.append(s.name);
    return names;
}

bool NetworkDanmakuController::mergeDuplicates() const
{
    return m_appState.settings().danmakuMergeDuplicates;
}

DanmakuStageParams NetworkDanmakuController::stageParams(double timeScale) const
{
    return m_look.stageParams(m_enabled, timeScale);
}

} // namespace tavimo
