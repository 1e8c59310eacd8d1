#include "app/pages/local_playback/local_danmaku_controller.h"

#include "core/guarded_task.h"
#include "player/danmaku/danmaku_parser.h"
#include "player/danmaku/danmaku_processing.h"
#include "player/danmaku/danmaku_stage_state.h"
#include "player/danmaku/online_danmaku_loader.h"
#include "state/app_state.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavimo {

namespace {

QString danmakuErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

LocalDanmakuController::LocalDanmakuController(AppState &appState, Context context, QObject *parent)
    : QObject(parent), m_appState(appState), m_context(std::move(context))
{
    copyDisplaySettings();
}

void LocalDanmakuController::setStage(DanmakuStageState *stage)
{
    m_stage = stage;
    if (m_stage && m_paused)
        m_stage->pause();
}

void LocalDanmakuController::dispose()
{
    m_disposed = true;
    ++m_generation;
}

QStringList LocalDanmakuController::apiUrls() const
{
    return m_appState.settings().danmakuApiUrls;
}

const DanmakuSource *LocalDanmakuController::selectedSource() const
{
    if (m_sourceIndex < 0 || m_sourceIndex >= m_sources.size())
        return nullptr;
    return &m_sources.at(m_sourceIndex);
}

void LocalDanmakuController::message(bool show, const QString &text)
{
    if (show && !m_disposed)
        emit snackBar(text);
}

// ---- life cycle of a file

void LocalDanmakuController::copyDisplaySettings()
{
    const AppSettings &s = m_appState.settings();
    m_enabled = s.danmakuEnabled;
    m_opacity = s.danmakuOpacity;
    m_scale = s.danmakuScale;
    m_speed = s.danmakuSpeed;
    m_bold = s.danmakuBold;
    m_maxLines = s.danmakuMaxLines;
    m_topMaxLines = s.danmakuTopMaxLines;
    m_bottomMaxLines = s.danmakuBottomMaxLines;
    m_preventOverlap = s.danmakuPreventOverlap;
    m_showHeatmap = s.danmakuShowHeatmap;
}

void LocalDanmakuController::resetForFileStart()
{
    ++m_generation;
    m_sources.clear();
    m_sourceIndex = -1;
    m_cursor = 0;
    copyDisplaySettings();
    m_heatmap.clear();
    m_onlineLoading = false;
    m_manualSearching = false;
    if (m_stage)
        m_stage->clear();
    emit changed();
}

void LocalDanmakuController::maybeAutoLoad(const LocalPlaylistEntry &entry)
{
    const AppSettings &s = m_appState.settings();
    if (!s.danmakuEnabled || s.danmakuLoadMode != DanmakuLoadMode::Online)
        return;
    startGuarded(loadOnlineForFile(entry, false));
}

// ---- sources

std::optional<QString> LocalDanmakuController::computeFileHash16M(const QString &path)
{
    return danmakuFileHash(path);
}

void LocalDanmakuController::adopt(int firstNew, bool selectLast)
{
    Q_UNUSED(firstNew);
    const AppSettings &s = m_appState.settings();
    const QString wanted = !selectLast && s.danmakuRememberSelectedSource ? s.danmakuLastSelectedSourceName : QString();
    int index = static_cast<int>(m_sources.size()) - 1;
    if (!wanted.isEmpty()) {
        for (int i = 0; i < m_sources.size(); ++i) {
            if (m_sources.at(i).name == wanted) {
                index = i;
                break;
            }
        }
    }
    m_sourceIndex = index;
    m_enabled = true;
    rebuildHeatmap();
    syncCursor(m_context.position ? m_context.position() : Micros(0));
    emit changed();
}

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
    const quint64 generation = m_generation;
    try {
        // The path is read as a local file: a URL entry fails here, as does a missing file.
        const QFileInfo info(entry.path);
        if (!info.exists() || !info.isFile())
            throw std::runtime_error("文件不存在：" + entry.path.toStdString());
        const std::optional<QString> hash = computeFileHash16M(entry.path);
        if (!hash)
            throw std::runtime_error("无法读取文件：" + entry.path.toStdString());
        OnlineDanmakuLoadRequest request;
        request.apiUrls = settings.danmakuApiUrls;
        request.chConvert = toId(settings.danmakuChConvert);
        request.fileHash = *hash;
        request.fileName = entry.name;
        request.fileSizeBytes = info.size();
        request.matchMode = toId(settings.danmakuMatchMode);
        request.mergeRelated = settings.danmakuMergeRelated;
        request.throwIfEmpty = feedback;
        const Micros duration = m_context.duration ? m_context.duration() : Micros(0);
        request.videoDurationSeconds = std::max<qint64>(0, duration.count() / 1'000'000);
        QCoro::Task<QList<DanmakuSource>> loading = loadOnlineDanmakuSources(request);
        const QList<DanmakuSource> loaded = co_await std::move(loading);
        if (!self || m_disposed)
            co_return;
        // Comments of a file that is no longer playing never join the current one.
        if (!live(generation))
            co_return;
        const AppSettings &now = m_appState.settings();
        const QList<DanmakuSource> kept =
            processDanmakuSources(loaded, now.danmakuBlockWords, now.danmakuMergeDuplicates);
        if (kept.isEmpty()) {
            message(feedback, noMatchText.toString());
            co_return;
        }
        const int first = static_cast<int>(m_sources.size());
        m_sources.append(kept);
        adopt(first, false);
        message(feedback, loadedPrefix + QString::number(loaded.size()) + loadedSuffix);
    } catch (const std::exception &e) {
        if (self)
            message(feedback, loadFailedPrefix + danmakuErrorText(e));
    }
}

QCoro::Task<> LocalDanmakuController::pickDanmakuFile()
{
    if (!m_context.pickXml)
        co_return;
    QPointer<LocalDanmakuController> self(this);
    QCoro::Task<std::optional<QString>> picking = m_context.pickXml();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || path->trimmed().isEmpty())
        co_return;
    QCoro::Task<> importing = importXmlFile(*path);
    co_await std::move(importing);
}

QCoro::Task<> LocalDanmakuController::importXmlFile(QString path)
{
    const quint64 generation = m_generation;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    const AppSettings &s = m_appState.settings();
    const QList<DanmakuItem> items = processDanmakuItems(
        DanmakuParser::parseBilibiliXml(DanmakuParser::decodeBytes(bytes)), s.danmakuBlockWords, s.danmakuMergeDuplicates);
    if (!live(generation))
        co_return;
    // Kept even when the rules emptied it: the user sees the file was taken.
    const int first = static_cast<int>(m_sources.size());
    m_sources.append(DanmakuSource{QFileInfo(path).fileName(), items});
    adopt(first, false);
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
    const QString bare = stripFileExtension(entry->name);
    QString keyword = suggestDandanplaySearchInput(bare).title;
    if (keyword.isEmpty())
        keyword = bare;
    QPointer<LocalDanmakuController> self(this);
    const quint64 generation = m_generation;
    QCoro::Task<std::optional<DandanplaySearchCandidate>> searching =
        m_context.searchDialog(settings.danmakuApiUrls, keyword);
    const std::optional<DandanplaySearchCandidate> chosen = co_await std::move(searching);
    if (!self || !live(generation) || !chosen)
        co_return;
    const QString title = QString(chosen->animeTitle + u' ' + chosen->episodeTitle).trimmed();
    try {
        const AppSettings &s = m_appState.settings();
        QCoro::Task<std::optional<DanmakuSource>> loading =
            loadOnlineDanmakuByEpisodeId(chosen->apiUrl, chosen->episodeId, toId(s.danmakuChConvert),
                                         s.danmakuMergeRelated, chosen->sourceLabel, title);
        const std::optional<DanmakuSource> source = co_await std::move(loading);
        if (!self || !live(generation))
            co_return;
        if (!source) {
            message(true, episodeEmptyText.toString());
            co_return;
        }
        const AppSettings &now = m_appState.settings();
        const QList<DanmakuSource> kept = processDanmakuSources({*source}, now.danmakuBlockWords, now.danmakuMergeDuplicates);
        if (kept.isEmpty()) {
            message(true, allFilteredText.toString());
            co_return;
        }
        const int first = static_cast<int>(m_sources.size());
        m_sources.append(kept);
        adopt(first, true);
        message(true, manualLoadedPrefix + title);
    } catch (const std::exception &e) {
        if (self)
            message(true, manualFailedPrefix + danmakuErrorText(e));
    }
}

// ---- timeline

LocalDanmakuController::Micros LocalDanmakuController::effectiveTimelinePosition(Micros position) const
{
    const qint64 offsetMs = std::llround(m_offsetSeconds * 1000.0);
    const Micros result = position - std::chrono::milliseconds(offsetMs);
    return result.count() < 0 ? Micros(0) : result;
}

void LocalDanmakuController::syncCursor(Micros position)
{
    const DanmakuSource *source = selectedSource();
    if (!source) {
        m_cursor = 0;
        return;
    }
    m_cursor = static_cast<int>(DanmakuParser::lowerBoundByTime(source->items, effectiveTimelinePosition(position)));
    if (m_stage)
        m_stage->clear();
}

void LocalDanmakuController::drain(Micros position)
{
    const DanmakuSource *source = selectedSource();
    if (!m_enabled || !source || !m_stage)
        return;
    const Micros e = effectiveTimelinePosition(position);
    while (m_cursor < source->items.size() && Micros(source->items.at(m_cursor).time) <= e) {
        m_stage->emitItem(source->items.at(m_cursor));
        ++m_cursor;
    }
}

void LocalDanmakuController::applyPauseState(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (!m_stage)
        return;
    if (paused)
        m_stage->pause();
    else
        m_stage->resume();
}

void LocalDanmakuController::rebuildHeatmap()
{
    const Micros duration = m_context.duration ? m_context.duration() : Micros(0);
    const DanmakuSource *source = selectedSource();
    if (m_showHeatmap && duration.count() > 0 && source)
        m_heatmap = buildDanmakuHeatmap(source->items, duration);
    else
        m_heatmap.clear();
}

// ---- controls

DanmakuStageParams LocalDanmakuController::stageParams(double playbackRate) const
{
    DanmakuStageParams p;
    p.enabled = m_enabled;
    p.opacity = std::clamp(m_opacity, 0.0, 1.0);
    p.fontScale = m_scale;
    p.speed = m_speed;
    p.timeScale = playbackRate;
    p.bold = m_bold;
    p.maxLines = m_maxLines;
    p.topMaxLines = m_topMaxLines;
    p.bottomMaxLines = m_bottomMaxLines;
    p.preventOverlap = m_preventOverlap;
    return p;
}

void LocalDanmakuController::selectSource(int index)
{
    if (index < 0 || index >= m_sources.size())
        return;
    m_sourceIndex = index;
    m_enabled = true;
    rebuildHeatmap();
    syncCursor(m_context.position ? m_context.position() : Micros(0));
    emit changed();
}

QCoro::Task<> LocalDanmakuController::persistSelectionName(int index)
{
    if (!m_appState.settings().danmakuRememberSelectedSource || index < 0 || index >= m_sources.size())
        co_return;
    QCoro::Task<> storing = m_appState.setDanmakuLastSelectedSourceName(m_sources.at(index).name);
    co_await std::move(storing);
}

void LocalDanmakuController::setEnabled(bool enabled, bool persist)
{
    m_enabled = enabled;
    if (!enabled && m_stage)
        m_stage->clear();
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuEnabled(enabled));
}

void LocalDanmakuController::setOffsetSeconds(double seconds)
{
    m_offsetSeconds = seconds;
    syncCursor(m_context.position ? m_context.position() : Micros(0));
    emit changed();
}

void LocalDanmakuController::setOpacity(double opacity, bool persist)
{
    m_opacity = opacity;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuOpacity(opacity));
}

void LocalDanmakuController::setScale(double scale, bool persist)
{
    m_scale = scale;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuScale(scale));
}

void LocalDanmakuController::setSpeed(double speed, bool persist)
{
    m_speed = speed;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuSpeed(speed));
}

void LocalDanmakuController::setMaxLines(int lines, bool persist)
{
    m_maxLines = lines;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuMaxLines(lines));
}

void LocalDanmakuController::setTopMaxLines(int lines, bool persist)
{
    m_topMaxLines = lines;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuTopMaxLines(lines));
}

void LocalDanmakuController::setBottomMaxLines(int lines, bool persist)
{
    m_bottomMaxLines = lines;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuBottomMaxLines(lines));
}

void LocalDanmakuController::setBold(bool bold, bool persist)
{
    m_bold = bold;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuBold(bold));
}

void LocalDanmakuController::setPreventOverlap(bool prevent, bool persist)
{
    m_preventOverlap = prevent;
    emit changed();
    if (persist)
        startGuarded(m_appState.setDanmakuPreventOverlap(prevent));
}

void LocalDanmakuController::setMergeDuplicates(bool merge)
{
    startGuarded(m_appState.setDanmakuMergeDuplicates(merge));
    emit changed();
}

void LocalDanmakuController::clearSources()
{
    m_sources.clear();
    m_sourceIndex = -1;
    m_enabled = false;
    m_heatmap.clear();
    if (m_stage)
        m_stage->clear();
    emit changed();
}

QCoro::Task<> LocalDanmakuController::loadOnlineFromPanel()
{
    const std::optional<LocalPlaylistEntry> entry = m_context.currentEntry ? m_context.currentEntry() : std::nullopt;
    if (!entry || m_onlineLoading)
        co_return;
    QPointer<LocalDanmakuController> self(this);
    const quint64 generation = m_generation;
    m_onlineLoading = true;
    emit changed();
    try {
        QCoro::Task<> loading = loadOnlineForFile(*entry, true);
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
    if (self && live(generation)) {
        m_manualSearching = false;
        emit changed();
    }
}

} // namespace tavimo
