#include "app/pages/network_playback/network_danmaku_controller.h"

#include "app/dialogs/danmaku_manual_search_dialog.h"
#include "core/guarded_task.h"
#include "player/danmaku/danmaku_parser.h"
#include "player/danmaku/danmaku_processing.h"
#include "player/danmaku/online_danmaku_loader.h"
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
    const AppSettings &s = m_appState.settings();
    m_enabled = s.danmakuEnabled;
    m_showHeatmap = s.danmakuShowHeatmap;
    m_opacity = s.danmakuOpacity;
    m_scale = s.danmakuScale;
    m_speed = s.danmakuSpeed;
    m_bold = s.danmakuBold;
    m_preventOverlap = s.danmakuPreventOverlap;
    m_maxLines = s.danmakuMaxLines;
    m_topMaxLines = s.danmakuTopMaxLines;
    m_bottomMaxLines = s.danmakuBottomMaxLines;
    if (!m_hooks.manualSearch) {
        m_hooks.manualSearch = [this](QStringList urls, QString keyword) {
            return showDanmakuManualSearchDialog(m_dialogContext.data(),
                                                 std::move(urls), std::move(keyword));
        };
    }
    if (!m_hooks.pickFile)
        m_hooks.pickFile = [this] { return pickXmlFile(m_dialogContext.data()); };
}

NetworkDanmakuController::Micros NetworkDanmakuController::lastPosition() const
{
    return m_hooks.lastPosition ? m_hooks.lastPosition() : m_trackedPosition;
}

void NetworkDanmakuController::clearStage()
{
    if (m_stage)
        m_stage->clear();
}

// ---- the page's hooks

void NetworkDanmakuController::onOpenStarted()
{
    m_cursor = 0;
    clearStage();
    m_onlineLoading = false;
    m_manualSearching = false;
    emit changed();
}

void NetworkDanmakuController::maybeAutoLoad()
{
    const AppSettings &s = m_appState.settings();
    if (s.danmakuEnabled && s.danmakuLoadMode == DanmakuLoadMode::Online)
        startGuarded(loadOnline(false));
}

void NetworkDanmakuController::onPosition(Micros position)
{
    const Micros previous = m_trackedPosition;
    m_trackedPosition = position;
    if (position < previous - backwardJump || position > previous + forwardJump)
        syncCursor(position);
    drain(position);
}

void NetworkDanmakuController::onSeeked(Micros target)
{
    m_trackedPosition = target;
    syncCursor(target);
}

void NetworkDanmakuController::applyPauseState(bool paused)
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

// ---- timing

NetworkDanmakuController::Micros NetworkDanmakuController::effectivePosition(Micros position) const
{
    const qint64 offsetMs = std::llround(m_offsetSeconds * 1000.0);
    const Micros result = position - std::chrono::milliseconds(offsetMs);
    return result.count() < 0 ? Micros(0) : result;
}

void NetworkDanmakuController::syncCursor(Micros position)
{
    if (!selectionValid()) {
        m_cursor = 0;
        return;
    }
    m_cursor = int(DanmakuParser::lowerBoundByTime(m_sources[m_sourceIndex].items, effectivePosition(position)));
    clearStage();
}

void NetworkDanmakuController::drain(Micros position)
{
    if (!m_enabled || !selectionValid() || !m_stage)
        return;
    const Micros due = effectivePosition(position);
    const QList<DanmakuItem> &items = m_sources[m_sourceIndex].items;
    while (m_cursor < items.size() && items[m_cursor].time <= due)
        m_stage->emitItem(items[m_cursor++]);
}

void NetworkDanmakuController::rebuildHeatmap()
{
    const Micros duration = m_hooks.playerDuration ? m_hooks.playerDuration() : Micros(0);
    if (m_showHeatmap && duration.count() > 0 && selectionValid())
        m_heatmap = buildDanmakuHeatmap(m_sources[m_sourceIndex].items, duration);
    else
        m_heatmap.clear();
}

// ---- loads

QString NetworkDanmakuController::buildMatchName(const MediaItem &item, const QString &pageTitle)
{
    const QString series = item.seriesName.trimmed();
    if (!series.isEmpty()) {
        if (item.indexNumber && *item.indexNumber >= 1)
            return series + u" 第" + QString::number(*item.indexNumber) + u"集";
        return series;
    }
    QString base = item.name.trimmed();
    if (base.isEmpty())
        base = pageTitle;
    const QString title = suggestDandanplaySearchInput(stripFileExtension(base)).title;
    return title.isEmpty() ? base : title;
}

void NetworkDanmakuController::appendAndSelect(const QList<DanmakuSource> &added, bool byRememberedName)
{
    m_sources.append(added);
    m_sourceIndex = int(m_sources.size()) - 1;
    const AppSettings &s = m_appState.settings();
    const QString remembered = byRememberedName && s.danmakuRememberSelectedSource ? s.danmakuLastSelectedSourceName
                                                                                   : QString();
    if (!remembered.isEmpty()) {
        for (int i = 0; i < m_sources.size(); ++i) {
            if (m_sources[i].name == remembered) {
                m_sourceIndex = i;
                break;
            }
        }
    }
    m_enabled = true;
    rebuildHeatmap();
    m_trackedPosition = lastPosition();
    syncCursor(m_trackedPosition);
    emit changed();
}

QCoro::Task<> NetworkDanmakuController::loadOnline(bool userRequested)
{
    QPointer<NetworkDanmakuController> self(this);
    const AppSettings settings = m_appState.settings();
    if (settings.danmakuApiUrls.isEmpty()) {
        if (userRequested && m_shown)
            emit snackBar(noApiText.toString());
        co_return;
    }

    // The page may be left while the lookup runs: nothing of this controller is read until
    // the guard says it still stands, on success and on failure alike.
    const QString title = m_hooks.title;
    std::optional<MediaItem> detail;
    try {
        const std::optional<ServerAccess> access = m_hooks.resolveAccess ? m_hooks.resolveAccess() : std::nullopt;
        if (access) {
            QCoro::Task<MediaItem> lookup = access->adapter->fetchItemDetail(access->session, m_hooks.itemId);
            detail = co_await std::move(lookup);
        }
    } catch (...) {
        // The lookup only sharpens the match; the title serves without it.
        detail.reset();
    }
    if (!self)
        co_return;
    QString name = title;
    qint64 size = 0;
    qint64 durationSeconds = 0;
    if (detail) {
        name = buildMatchName(*detail, title);
        size = detail->size.value_or(0);
        if (detail->runTimeTicks && *detail->runTimeTicks > 0)
            durationSeconds = std::clamp<qint64>(std::llround(double(*detail->runTimeTicks) / 1e7), 0, 2147483648LL);
    }
    if (durationSeconds <= 0 && m_hooks.playerDuration)
        durationSeconds = std::chrono::duration_cast<std::chrono::seconds>(m_hooks.playerDuration()).count();

    try {
        OnlineDanmakuLoadRequest request;
        request.apiUrls = settings.danmakuApiUrls;
        request.chConvert = toId(settings.danmakuChConvert);
        request.fileName = name;
        request.fileSizeBytes = size;
        request.matchMode = toId(settings.danmakuMatchMode);
        request.mergeRelated = settings.danmakuMergeRelated;
        request.throwIfEmpty = userRequested;
        request.videoDurationSeconds = std::max<qint64>(durationSeconds, 0);
        const QList<DanmakuSource> loaded = co_await loadOnlineDanmakuSources(std::move(request));
        if (!self || !m_shown)
            co_return;
        const AppSettings &now = m_appState.settings();
        const QList<DanmakuSource> kept =
            processDanmakuSources(loaded, now.danmakuBlockWords, now.danmakuMergeDuplicates);
        if (kept.isEmpty()) {
            if (userRequested)
                emit snackBar(noOnlineMatchText.toString());
            co_return;
        }
        appendAndSelect(kept, true);
        if (userRequested)
            emit snackBar(onlineLoadedPrefix + QString::number(loaded.size()) + onlineLoadedSuffix);
    } catch (const std::exception &e) {
        if (self && userRequested && m_shown)
            emit snackBar(onlineFailedPrefix + QString::fromUtf8(e.what()));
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
    QString name = itemTitle;
    if (const std::optional<ServerAccess> access = m_hooks.pageAccess ? m_hooks.pageAccess() : std::nullopt) {
        std::optional<MediaItem> detail;
        try {
            QCoro::Task<MediaItem> lookup = access->adapter->fetchItemDetail(access->session, m_hooks.itemId);
            detail = co_await std::move(lookup);
        } catch (...) {
            detail.reset();
        }
        if (!self)
            co_return;
        if (detail)
            name = buildMatchName(*detail, itemTitle);
    }
    const QString stripped = stripFileExtension(name);
    const QString suggested = suggestDandanplaySearchInput(stripped).title;
    const QString keyword = suggested.isEmpty() ? stripped : suggested;
    if (!m_shown)
        co_return;

    const std::optional<DandanplaySearchCandidate> candidate = co_await m_hooks.manualSearch(urls, keyword);
    if (!self || !m_shown || !candidate)
        co_return;

    const QString title = QString(candidate->animeTitle + u' ' + candidate->episodeTitle).trimmed();
    try {
        const AppSettings settings = m_appState.settings();
        const std::optional<DanmakuSource> source =
            co_await loadOnlineDanmakuByEpisodeId(candidate->apiUrl, candidate->episodeId, toId(settings.danmakuChConvert),
                                                  settings.danmakuMergeRelated, candidate->sourceLabel, title);
        if (!self || !m_shown)
            co_return;
        if (!source) {
            emit snackBar(manualEmptyText.toString());
            co_return;
        }
        const AppSettings &now = m_appState.settings();
        const QList<DanmakuSource> kept =
            processDanmakuSources({*source}, now.danmakuBlockWords, now.danmakuMergeDuplicates);
        if (kept.isEmpty()) {
            emit snackBar(manualFilteredText.toString());
            co_return;
        }
        appendAndSelect(kept, false);
        emit snackBar(manualLoadedPrefix
                      + (title.isEmpty() ? u"episodeId="_qs + QString::number(candidate->episodeId) : title));
    } catch (const std::exception &e) {
        if (self && m_shown)
            emit snackBar(manualFailedPrefix + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> NetworkDanmakuController::pickFile()
{
    QPointer<NetworkDanmakuController> self(this);
    const std::optional<PickedDanmakuFile> picked = co_await m_hooks.pickFile();
    if (!self || !picked || picked->path.trimmed().isEmpty())
        co_return;
    QFile file(picked->path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return;
    const AppSettings &s = m_appState.settings();
    const QList<DanmakuItem> items = processDanmakuItems(
        DanmakuParser::parseBilibiliXml(DanmakuParser::decodeBytes(bytes)), s.danmakuBlockWords, s.danmakuMergeDuplicates);
    if (!m_shown)
        co_return;
    // Kept even when the filter left nothing: the user sees the file was taken.
    appendAndSelect({DanmakuSource{picked->name, items}}, true);
}

// ---- the panel's actions

void NetworkDanmakuController::setEnabledAndStore(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        clearStage();
    emit changed();
    startGuarded(m_appState.setDanmakuEnabled(enabled));
}

void NetworkDanmakuController::setEnabledForPage(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        clearStage();
    emit changed();
}

void NetworkDanmakuController::clearSources()
{
    m_sources.clear();
    m_sourceIndex = -1;
    m_enabled = false;
    m_heatmap.clear();
    m_cursor = 0;
    clearStage();
    emit changed();
}

QCoro::Task<> NetworkDanmakuController::loadOnlineFromPanel()
{
    if (m_onlineLoading)
        co_return;
    QPointer<NetworkDanmakuController> self(this);
    m_onlineLoading = true;
    emit changed();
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
    if (!m_shown || index < 0 || index >= m_sources.size())
        co_return;
    m_sourceIndex = index;
    m_enabled = true;
    rebuildHeatmap();
    m_trackedPosition = lastPosition();
    syncCursor(m_trackedPosition);
    emit changed();
    if (m_appState.settings().danmakuRememberSelectedSource && selectionValid())
        co_await m_appState.setDanmakuLastSelectedSourceName(m_sources[m_sourceIndex].name);
}

void NetworkDanmakuController::setOffsetSeconds(double seconds)
{
    m_offsetSeconds = seconds;
    emit changed();
    m_trackedPosition = lastPosition();
    syncCursor(m_trackedPosition);
}

void NetworkDanmakuController::setLaneLimit(Lanes lanes, double value, bool dragEnded)
{
    const int lines = int(std::lround(value));
    int &field = lanes == Lanes::Scrolling ? m_maxLines : lanes == Lanes::Top ? m_topMaxLines : m_bottomMaxLines;
    field = lines;
    emit changed();
    if (!dragEnded)
        return;
    switch (lanes) {
    case Lanes::Scrolling:
        startGuarded(m_appState.setDanmakuMaxLines(lines));
        break;
    case Lanes::Top:
        startGuarded(m_appState.setDanmakuTopMaxLines(lines));
        break;
    case Lanes::Bottom:
        startGuarded(m_appState.setDanmakuBottomMaxLines(lines));
        break;
    }
}

void NetworkDanmakuController::setScale(double scale, bool dragEnded)
{
    m_scale = scale;
    emit changed();
    if (dragEnded)
        startGuarded(m_appState.setDanmakuScale(scale));
}

void NetworkDanmakuController::setOpacity(double opacity, bool dragEnded)
{
    m_opacity = opacity;
    emit changed();
    if (dragEnded)
        startGuarded(m_appState.setDanmakuOpacity(opacity));
}

void NetworkDanmakuController::setSpeed(double speed, bool dragEnded)
{
    m_speed = speed;
    emit changed();
    if (dragEnded)
        startGuarded(m_appState.setDanmakuSpeed(speed));
}

void NetworkDanmakuController::setBoldAndStore(bool bold)
{
    m_bold = bold;
    emit changed();
    startGuarded(m_appState.setDanmakuBold(bold));
}

void NetworkDanmakuController::setMergeDuplicatesAndStore(bool merge)
{
    QPointer<NetworkDanmakuController> self(this);
    startGuarded([](NetworkDanmakuController *c, QPointer<NetworkDanmakuController> self, bool merge) -> QCoro::Task<> {
        co_await c->m_appState.setDanmakuMergeDuplicates(merge);
        if (self)
            emit c->changed();
    }(this, self, merge));
}

void NetworkDanmakuController::setPreventOverlapAndStore(bool prevent)
{
    m_preventOverlap = prevent;
    emit changed();
    startGuarded(m_appState.setDanmakuPreventOverlap(prevent));
}

// ---- state

QString NetworkDanmakuController::selectedName() const
{
    return selectionValid() ? m_sources[m_sourceIndex].name : noSelectionText.toString();
}

QStringList NetworkDanmakuController::sourceNames() const
{
    QStringList names;
    for (const DanmakuSource &s : m_sources)
        names.append(s.name);
    return names;
}

bool NetworkDanmakuController::mergeDuplicates() const
{
    return m_appState.settings().danmakuMergeDuplicates;
}

DanmakuStageParams NetworkDanmakuController::stageParams(double timeScale) const
{
    DanmakuStageParams p;
    p.enabled = m_enabled;
    p.opacity = m_opacity;
    p.fontScale = m_scale;
    p.speed = m_speed;
    p.timeScale = timeScale;
    p.bold = m_bold;
    p.maxLines = m_maxLines;
    p.topMaxLines = m_topMaxLines;
    p.bottomMaxLines = m_bottomMaxLines;
    p.preventOverlap = m_preventOverlap;
    return p;
}

} // namespace tavimo
