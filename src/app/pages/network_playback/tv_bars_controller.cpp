/*
 * Keeps the state behind the TV bars: the open bottom panel, the panel still waiting for its
 * focus, and the audio and subtitle indexes last chosen. Remote keys arrive through eventFilter,
 * which moves the panel with cyclePanel or setPanel; the signals that follow tell the view to
 * redraw, load episodes or focus play/pause. A panel change leaves a focus request behind, which
 * the view collects once with takeFocusRequest. The text helpers are static and touch none of this
 * state.
 */
#include "app/pages/network_playback/tv_bars_controller.h"

#include "app/pages/network_playback/playback_chrome_texts.h"
#include "core/guarded_task.h"
#include "state/app_state.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace tavimo {

TvBarsController::TvBarsController(AppState &appState, bool isTv, QObject *parent)
    : QObject(parent), m_appState(appState), m_isTv(isTv)
{
}

void TvBarsController::setControlsVisible(bool visible)
{
    if (visible == m_controlsVisible)
        return;
    m_controlsVisible = visible;
    // Hiding the controls returns to the playback row and drops a pending focus placement.
    if (!visible) {
        // Set directly, not through setPanel, which would leave a focus request and ask for the
        // play/pause focus just as the controls vanish.
        m_panel = PlaybackRow;
        m_focusRequest.reset();
    }
    emit changed();
}

void TvBarsController::cyclePanel(bool forward)
{
    // Forward wraps: from Core, (4 + 1) % 5 is 0, the playback row. Backward stops at the playback
    // row.
    if (forward)
        setPanel((m_panel + 1) % panelCount);
    else if (m_panel > 0)
        setPanel(m_panel - 1);
}

void TvBarsController::setPanel(int index)
{
    const int next = std::clamp(index, 0, panelCount - 1);
    if (next == m_panel)
        return;
    m_panel = next;
    // Stored before changed goes out, so a listener that rebuilds the panel inside that signal
    // already finds the request.
    m_focusRequest = next;
    emit changed();
    if (next == PlaybackRow)
        emit focusPlayPauseRequested();
    else if (next == Episodes)
        emit episodesRequested();
}

bool TvBarsController::takeFocusRequest(int panel)
{
    // An empty request compares unequal to any panel number, so a second call for the same opening
    // returns false.
    if (!m_isTv || !m_controlsVisible || m_panel != panel || m_focusRequest != panel)
        return false;
    m_focusRequest.reset();
    return true;
}

std::optional<int> TvBarsController::audioIndexFor(const PageTrack &track)
{
    bool ok = false;
    const int index = track.id.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(index) : std::nullopt;
}

void TvBarsController::chooseAudio(const PageTrack &track)
{
    // Stored before audioTrackChosen, because the receiver in TvPlaybackBars reads
    // audioStreamIndex() along with the track.
    m_audioStreamIndex = audioIndexFor(track);
    emit audioTrackChosen(track);
    emit changed();
}

void TvBarsController::chooseSubtitlesOff()
{
    m_subtitleStreamIndex = -1;
    emit subtitlesOffChosen();
    emit changed();
}

void TvBarsController::chooseMpvCore()
{
    // Written only when the setting differs; changed follows without awaiting the started task.
    if (m_appState.settings().playerCore != PlayerCore::Mpv)
        startGuarded(m_appState.playbackSettings().setPlayerCore(PlayerCore::Mpv));
    emit changed();
}

void TvBarsController::setStreamIndexes(std::optional<int> audio, std::optional<int> subtitle)
{
    // Sets both silently: without changed, this call alone redraws nothing.
    m_audioStreamIndex = audio;
    m_subtitleStreamIndex = subtitle;
}

QString TvBarsController::titleText(const QString &title, const QString &seriesId, const QVariantMap &episodeItem)
{
    const QString type = episodeItem.value(u"Type"_qs).toString().trimmed().toLower();
    const bool episode = !seriesId.trimmed().isEmpty() || type == u"episode" || type == u"tv episode";
    // A missing number reads as 0, and then the plain title stands. Season 2, number 5 and title X
    // give "第2季 第5集 X"; with an empty title the trim below removes the trailing space.
    const int season = episodeItem.value(u"ParentIndexNumber"_qs).toInt();
    const int number = episodeItem.value(u"IndexNumber"_qs).toInt();
    if (!episode || season <= 0 || number <= 0)
        return title;
    const QString text = u"第"_qs + QString::number(season) + u"季 第"_qs + QString::number(number) + u"集 "_qs + title;
    return text.trimmed();
}

QString TvBarsController::fmtTime(const QDateTime &time)
{
    return time.toLocalTime().toString(u"HH:mm"_qs);
}

QString TvBarsController::fmtNetSpeedMb(std::optional<double> bytesPerSecond)
{
    // An unknown, infinite, NaN or negative speed shows a dash. Otherwise 2621440 bytes per
    // second, divided by 1024 * 1024, reads "2.5 MB/S".
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond < 0)
        return u"— MB/S"_qs;
    return QString::number(*bytesPerSecond / 1048576.0, 'f', 1) + u" MB/S"_qs;
}

QString TvBarsController::timeText(std::chrono::microseconds position, std::chrono::microseconds duration)
{
    return u"当前观看时长（"_qs + fmtClock(position) + u"） / 总时长（"_qs + fmtClock(duration) + u"）"_qs;
}

QString TvBarsController::audioTrackTitle(const PageTrack &track)
{
    return SubtitleStreams::trimmedTrackTitle(track, u"音轨 ");
}

std::optional<int> TvBarsController::audioFocusIndex(const QList<PageTrack> &audio,
                                                     const std::optional<QString> &currentId)
{
    if (currentId)
        for (int i = 0; i < audio.size(); ++i)
            if (audio.at(i).id == *currentId)
                return i;
    return std::nullopt;
}

bool TvBarsController::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_isTv || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const int before = m_panel;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        // Without a panel the key goes on to the application's back action, which leaves the page.
        if (m_panel == PlaybackRow)
            return false;
        emit showControlsRequested();
        setPanel(PlaybackRow);
        emit focusPlayPauseRequested();
        return true;
    case Qt::Key_Down:
        // The controls are asked for before the panel moves, because takeFocusRequest refuses
        // while they are hidden.
        emit showControlsRequested();
        cyclePanel(true);
        if (before == Core)
            emit focusPlayPauseRequested();
        return true;
    case Qt::Key_Up:
        emit showControlsRequested();
        cyclePanel(false);
        if (before == Episodes)
            emit focusPlayPauseRequested();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace tavimo
