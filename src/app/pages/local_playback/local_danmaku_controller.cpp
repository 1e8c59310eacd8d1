/*
 * Holds the danmaku of the file now playing: it gets comments by online matching, from an XML file
 * or by manual search, and passes them to the timeline, which feeds the stage. The successful
 * paths meet in adopt(), which selects a source, turns danmaku on and moves the cursor to the
 * playback position. resetForFileStart() and dispose() raise m_generation; a load remembers the
 * value it began with and drops its result if live() no longer accepts it. Position, duration and
 * dialogs come from the owner through the context, whose callbacks may be unset.
 */
#include "app/pages/local_playback/local_danmaku_controller.h"

#include "app/pages/playback_chrome/danmaku_loader.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/danmaku/danmaku_stage_state.h"
#include "state/app_state.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavimo {

namespace {

} // namespace

LocalDanmakuController::LocalDanmakuController(AppState &appState, Context context, QObject *parent)
    : QObject(parent), m_appState(appState), m_context(std::move(context))
{
    copyDisplaySettings();
}

void LocalDanmakuController::setStage(DanmakuStageState *stage)
{
    m_timeline.setStage(stage);
    // A stage attached during a pause has not heard of it, so it is paused here; otherwise its
    // comments would move over a still picture.
    if (stage && m_timeline.paused())
        stage->pause();
}

void LocalDanmakuController::dispose()
{
    // The flag silences message(), and the new generation makes loads still under way drop their
    // results.
    m_disposed = true;
    ++m_generation;
}

QStringList LocalDanmakuController::apiUrls() const
{
    return m_appState.settings().danmakuApiUrls;
}

void LocalDanmakuController::message(bool show, const QString &text)
{
    // The first argument is the caller's feedback flag, which lets automatic loads fail without a
    // word while the same code reports to a user who asked.
    if (show && !m_disposed)
        emit snackBar(text);
}

// ---- life cycle of a file

void LocalDanmakuController::copyDisplaySettings()
{
    const AppSettings &s = m_appState.settings();
    m_enabled = s.danmakuEnabled;
    m_look = DanmakuAppearance::fromSettings(s);
    m_showHeatmap = s.danmakuShowHeatmap;
}

void LocalDanmakuController::resetForFileStart()
{
    // Raised first, so a load begun for the previous file can no longer add its comments to this
    // one.
    ++m_generation;
    m_timeline.clearSources();
    // Reads the settings again, so changes made with persist false last only until the next file
    // starts.
    copyDisplaySettings();
    // Both flags are cleared here because the panel calls that set them leave them alone once
    // their generation is out of date.
    m_onlineLoading = false;
    m_manualSearching = false;
    m_timeline.rewind();
    emit changed();
}

void LocalDanmakuController::maybeAutoLoad(const LocalPlaylistEntry &entry)
{
    const AppSettings &s = m_appState.settings();
    if (!s.danmakuEnabled || s.danmakuLoadMode != DanmakuLoadMode::Online)
        return;
    // Runs without feedback: a missing address, no match or an error shows nothing when a file
    // merely starts.
    startGuarded(loadOnlineForFile(entry, false));
}

// ---- sources

std::optional<QString> LocalDanmakuController::computeFileHash16M(const QString &path)
{
    return danmakuFileHash(path);
}

void LocalDanmakuController::adopt(const QList<DanmakuSource> &added, bool selectLast)
{
    // With selectLast the remembered source name is withheld from the timeline, so that a source
    // just chosen by hand is not passed over for an older preference.
    m_timeline.appendAndSelect(added, selectLast ? QString() : rememberedDanmakuSourceName(m_appState.settings()));
    // Loading a source turns danmaku on in memory only; the stored setting is not written.
    m_enabled = true;
    rebuildHeatmap();
    // Playback may have moved on while the comments were loading, so the cursor is set from the
    // position now. Without a position callback it goes to 0.
    syncCursor(m_context.position ? m_context.position() : Micros(0));
    emit changed();
}

// Reports its own failures: exceptions thrown in the try block, including those for a missing or
// unreadable file, end as a message if feedback is set and do not reach the caller.
QCoro::Task<> LocalDanmakuController::loadOnlineForFile(LocalPlaylistEntry entry, bool feedback)
{
    const AppSettings &settings = m_appState.settings();
    if (settings.danmakuApiUrls.isEmpty()) {
        message(feedback, noApiText.toString());
        co_return;
    }
    if (entry.path.trimmed().isEmpty()) {
        message(feedback, noPathText.toString());
        co_return;
    }
    QPointer<LocalDanmakuController> self(this);
    // Taken before the wait; read afterwards, it would already be the number of the new file.
    const quint64 generation = m_generation;
    try {
        // The path is read as a local file: a URL entry fails here, as does a missing file.
        const QFileInfo info(entry.path);
        if (!info.exists() || !info.isFile())
            throw std::runtime_error("文件不存在：" + entry.path.toStdString());
        // Called directly and not awaited, so the hash is computed on the calling thread before
        // the request begins.
        const std::optional<QString> hash = computeFileHash16M(entry.path);
        if (!hash)
            throw std::runtime_error("无法读取文件：" + entry.path.toStdString());
        OnlineDanmakuLoadRequest request;
        applyDanmakuLoadSettings(request, settings);
        request.fileHash = *hash;
        request.fileName = entry.name;
        request.fileSizeBytes = info.size();
        request.throwIfEmpty = feedback;
        const Micros duration = m_context.duration ? m_context.duration() : Micros(0);
        // Whole seconds, rounded down: 90,500,000 microseconds give 90. A missing or negative
        // duration gives 0.
        request.videoDurationSeconds = std::max<qint64>(0, duration.count() / 1'000'000);
        QCoro::Task<DanmakuLoad> loading = loadMatchedDanmaku(m_appState, request);
        const DanmakuLoad load = co_await std::move(loading);
        if (!self || m_disposed)
            co_return;
        // Comments of a file that is no longer playing never join the current one.
        if (!live(generation))
            co_return;
        if (load.kept.isEmpty()) {
            message(feedback, noMatchText.toString());
            co_return;
        }
        adopt(load.kept, false);
        message(feedback, loadedPrefix + QString::number(load.found) + loadedSuffix);
    } catch (const std::exception &e) {
        if (self)
            message(feedback, loadFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"local_playback"));
    }
}

QCoro::Task<> LocalDanmakuController::pickDanmakuFile()
{
    if (!m_context.pickXml)
        co_return;
    QPointer<LocalDanmakuController> self(this);
    QCoro::Task<std::optional<QString>> picking = m_context.pickXml();
    const std::optional<QString> path = co_await std::move(picking);
    // A cancelled dialog or a blank path ends quietly and leaves the sources as they were.
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    QCoro::Task<> importing = importXmlFile(*path);
    co_await std::move(importing);
}

// Unlike the online loads, this shows no message when the file cannot be opened: the exception
// goes to whoever awaits it, through pickDanmakuFile() as well.
QCoro::Task<> LocalDanmakuController::importXmlFile(QString path)
{
    const quint64 generation = m_generation;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QList<DanmakuItem> items = readDanmakuXml(file.readAll(), m_appState.settings());
    if (!live(generation))
        co_return;
    // Kept even when the rules emptied it: the user sees the file was taken.
    adopt({DanmakuSource{QFileInfo(path).fileName(), items}}, false);
}

QCoro::Task<> LocalDanmakuController::manualMatchForCurrent()
{
    const AppSettings &settings = m_appState.settings();
    if (settings.danmakuApiUrls.isEmpty()) {
        message(true, noApiText.toString());
        co_return;
    }
    const std::optional<LocalPlaylistEntry> entry = m_context.currentEntry ? m_context.currentEntry() : std::nullopt;
    if (!entry) {
        message(true, noCurrentText.toString());
        co_return;
    }
    if (!m_context.searchDialog)
        co_return;
    const QString keyword = danmakuSearchKeyword(entry->name);
    QPointer<LocalDanmakuController> self(this);
    const quint64 generation = m_generation;
    QCoro::Task<std::optional<DandanplaySearchCandidate>> searching =
        m_context.searchDialog(settings.danmakuApiUrls, keyword);
    const std::optional<DandanplaySearchCandidate> chosen = co_await std::move(searching);
    // The dialog can stay open across a file change; an episode chosen for the earlier file is
    // then dropped. Closing it without a choice gives no message.
    if (!self || !live(generation) || !chosen)
        co_return;
    const QString title = chosenDanmakuEpisodeTitle(*chosen);
    try {
        QCoro::Task<std::optional<DanmakuLoad>> loading = loadChosenDanmakuEpisode(m_appState, *chosen, title);
        const std::optional<DanmakuLoad> load = co_await std::move(loading);
        if (!self || !live(generation))
            co_return;
        // No load and an empty kept list are told apart: the first is reported as an episode
        // without comments, the second as comments that were all filtered out.
        if (!load) {
            message(true, episodeEmptyText.toString());
            co_return;
        }
        if (load->kept.isEmpty()) {
            message(true, allFilteredText.toString());
            co_return;
        }
        adopt(load->kept, true);
        message(true, manualLoadedPrefix + title);
    } catch (const std::exception &e) {
        if (self)
            message(true, manualFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"local_playback"));
    }
}

// ---- timeline

void LocalDanmakuController::drain(Micros position)
{
    // While danmaku is off the timeline is not advanced from here, so no comments are sent to the
    // stage.
    if (m_enabled)
        m_timeline.drain(position);
}

void LocalDanmakuController::rebuildHeatmap()
{
    // A missing duration callback counts as a duration of 0.
    m_timeline.rebuildHeatmap(m_showHeatmap, m_context.duration ? m_context.duration() : Micros(0));
}

// ---- controls

DanmakuStageParams LocalDanmakuController::stageParams(double playbackRate) const
{
    DanmakuStageParams p = m_look.stageParams(m_enabled, playbackRate);
    // setOpacity() stores its value unchecked, so the range is enforced here: 1.3 reaches the
    // stage as 1.0.
    p.opacity = std::clamp(p.opacity, 0.0, 1.0);
    return p;
}

void LocalDanmakuController::selectSource(int index)
{
    // If the timeline refuses the index, nothing changes and no signal goes out.
    if (!m_timeline.select(index))
        return;
    m_enabled = true;
    rebuildHeatmap();
    syncCursor(m_context.position ? m_context.position() : Micros(0));
    emit changed();
}

// Stores the name and not the index, because adopt() hands the timeline a name to look for in the
// next file's sources. Does nothing if remembering is off or the index is out of range.
QCoro::Task<> LocalDanmakuController::persistSelectionName(int index)
{
    if (!m_appState.settings().danmakuRememberSelectedSource || index < 0 || index >= sources().size())
        co_return;
    QCoro::Task<> storing = m_appState.danmakuSettings().setDanmakuLastSelectedSourceName(sources().at(index).name);
    co_await std::move(storing);
}

void LocalDanmakuController::setEnabled(bool enabled, bool persist)
{
    m_enabled = enabled;
    // Comments already on the stage are removed at once, since stopping the drain alone would
    // leave them there.
    if (!enabled)
        m_timeline.clearStage();
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuEnabled(enabled));
}

void LocalDanmakuController::setOffsetSeconds(double seconds)
{
    m_timeline.setOffsetSeconds(seconds);
    // The offset shifts which comments are due at the same position, so the cursor has to be set
    // again.
    syncCursor(m_context.position ? m_context.position() : Micros(0));
    emit changed();
}

// The appearance setters from here to setPreventOverlap() share one pattern: the copy in m_look
// changes and is announced at once, and persist decides whether the setting is also written, in a
// task that is not awaited.
void LocalDanmakuController::setOpacity(double opacity, bool persist)
{
    m_look.opacity = opacity;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuOpacity(opacity));
}

void LocalDanmakuController::setScale(double scale, bool persist)
{
    m_look.scale = scale;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuScale(scale));
}

void LocalDanmakuController::setSpeed(double speed, bool persist)
{
    m_look.speed = speed;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuSpeed(speed));
}

void LocalDanmakuController::setMaxLines(int lines, bool persist)
{
    m_look.maxLines = lines;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuMaxLines(lines));
}

void LocalDanmakuController::setTopMaxLines(int lines, bool persist)
{
    m_look.topMaxLines = lines;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuTopMaxLines(lines));
}

void LocalDanmakuController::setBottomMaxLines(int lines, bool persist)
{
    m_look.bottomMaxLines = lines;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuBottomMaxLines(lines));
}

void LocalDanmakuController::setBold(bool bold, bool persist)
{
    m_look.bold = bold;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuBold(bold));
}

void LocalDanmakuController::setPreventOverlap(bool prevent, bool persist)
{
    m_look.preventOverlap = prevent;
    emit changed();
    if (persist)
        startGuarded(m_appState.danmakuSettings().setDanmakuPreventOverlap(prevent));
}

void LocalDanmakuController::setMergeDuplicates(bool merge)
{
    // There is no copy of this value in m_look, so it goes straight to the settings. Sources
    // already loaded are not rebuilt here.
    startGuarded(m_appState.danmakuSettings().setDanmakuMergeDuplicates(merge));
    emit changed();
}

void LocalDanmakuController::clearSources()
{
    m_timeline.clearSources();
    // Only the copy in memory is turned off; the next file start reads the stored setting again.
    m_enabled = false;
    m_timeline.clearStage();
    emit changed();
}

QCoro::Task<> LocalDanmakuController::loadOnlineFromPanel()
{
    const std::optional<LocalPlaylistEntry> entry = m_context.currentEntry ? m_context.currentEntry() : std::nullopt;
    // The flag admits one panel load at a time, so a second press during a load does nothing.
    if (!entry || m_onlineLoading)
        co_return;
    QPointer<LocalDanmakuController> self(this);
    const quint64 generation = m_generation;
    m_onlineLoading = true;
    emit changed();
    try {
        QCoro::Task<> loading = loadOnlineForFile(*entry, true);
        // Whatever is thrown is swallowed, so that the code below still runs and the panel does
        // not stay in its loading state.
        co_await std::move(loading);
    } catch (...) {
    }
    // A file start has already cleared the flag for the new file.
    if (self && live(generation)) {
        m_onlineLoading = false;
        emit changed();
    }
}

QCoro::Task<> LocalDanmakuController::manualSearchFromPanel()
{
    const std::optional<LocalPlaylistEntry> entry = m_context.currentEntry ? m_context.currentEntry() : std::nullopt;
    // An online load under way also blocks the manual search.
    if (!entry || m_manualSearching || m_onlineLoading)
        co_return;
    QPointer<LocalDanmakuController> self(this);
    const quint64 generation = m_generation;
    m_manualSearching = true;
    emit changed();
    try {
        QCoro::Task<> matching = manualMatchForCurrent();
        co_await std::move(matching);
    } catch (...) {
    }
    // After a file change the flag belongs to the new file, whose own search may have set it
    // again, so an old call must not clear it.
    if (self && live(generation)) {
        m_manualSearching = false;
        emit changed();
    }
}

} // namespace tavimo
