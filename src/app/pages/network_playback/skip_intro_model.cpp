/*
 * Finds where an item's intro lies and decides from reported positions whether a skip prompt is
 * shown. The start of an open resets the state, and a successful finish starts the lookup, which
 * asks for intro markers first and falls back to chapter names. Position reports then update the
 * prompt. Skipping, dismissing or playing past the end sets m_handled, which keeps the prompt away
 * until the next open.
 */
#include "app/pages/network_playback/skip_intro_model.h"

#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/safe_seek_target.h"
#include "state/app_state.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace tavimo {

namespace {

bool valid(const std::optional<IntroTimestamps> &intro)
{
    // Equal start and end count as no intro, as does a missing value.
    return intro && intro->startTicks >= 0 && intro->startTicks < intro->endTicks;
}

} // namespace

SkipIntroModel::SkipIntroModel(PlayNetworkController &playback, AppState &appState, QObject *parent)
    : QObject(parent), m_playback(playback), m_appState(appState)
{
    connect(&m_playback, &PlayNetworkController::openStarted, this, &SkipIntroModel::resetForOpen);
    connect(&m_playback, &PlayNetworkController::openFinished, this, [this] {
        if (m_playback.playerReady() && !m_playback.error())
            loadIntroTimestampsBestEffort();
    });
    connect(&m_playback, &PlayNetworkController::positionReported, this, &SkipIntroModel::maybeUpdatePrompt);
}

void SkipIntroModel::resetForOpen()
{
    m_intro.reset();
    // A lookup still waiting holds the old number and drops its result when it resumes, so one
    // item's intro never lands on the next.
    ++m_generation;
    m_handled = false;
    setPrompt(false);
}

bool SkipIntroModel::looksLikeIntroChapterName(const QString &name)
{
    const QString t = name.trimmed().toLower();
    if (t.isEmpty())
        return false;
    // The word boundaries let "OP 1" match after lowering but not "stop" or "opera".
    static const QRegularExpression opWord(QStringLiteral("\\bop\\b"));
    return t.contains(u"片头") || t.contains(u"intro") || t.contains(u"opening") || opWord.match(t).hasMatch();
}

std::optional<IntroTimestamps> SkipIntroModel::introFromChapters(const QList<ChapterInfo> &chapters)
{
    if (chapters.size() < 2)
        return std::nullopt;
    QList<ChapterInfo> sorted = chapters;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ChapterInfo &a, const ChapterInfo &b) { return a.startPositionTicks < b.startPositionTicks; });
    // An intro ends where the next chapter starts, so the last chapter cannot serve as one.
    // Sorting comes first because that neighbour must be the next in time.
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        if (!looksLikeIntroChapterName(sorted[i].name))
            continue;
        const IntroTimestamps range{sorted[i].startPositionTicks, sorted[i + 1].startPositionTicks};
        if (range.startTicks >= 0 && range.startTicks < range.endTicks && range.end() - range.start() <= maxChapterIntroSpan)
            return range;
    }
    return std::nullopt;
}

QCoro::Task<> SkipIntroModel::loadIntroTimestampsBestEffort()
{
    const std::optional<ServerAccess> access = m_playback.server().access();
    if (!m_appState.settings().autoSkipIntro || !access)
        co_return;
    QPointer<SkipIntroModel> self(this);
    const quint64 generation = m_generation;
    const QString itemId = m_playback.args().itemId;
    std::optional<IntroTimestamps> markers;
    try {
        QCoro::Task<std::optional<IntroTimestamps>> fetching = access->adapter->fetchIntroTimestamps(access->session, itemId);
        markers = co_await std::move(fetching);
    } catch (...) {
        // A failed marker request counts as no markers, so the chapters still get their turn.
        markers.reset();
    }
    // The model may be destroyed during the wait, so self is tested before m_generation is read.
    if (!self || generation != m_generation)
        co_return;
    if (valid(markers)) {
        setIntro(*markers);
        co_return;
    }
    try {
        QCoro::Task<QList<ChapterInfo>> fetching = access->adapter->fetchChapters(access->session, itemId);
        const QList<ChapterInfo> chapters = co_await std::move(fetching);
        if (!self || generation != m_generation)
            co_return;
        if (const std::optional<IntroTimestamps> fromChapters = introFromChapters(chapters))
            setIntro(*fromChapters);
    } catch (...) {
    }
}

void SkipIntroModel::setIntro(const IntroTimestamps &intro)
{
    m_intro = intro;
    emit changed();
    // Playback may already be inside the intro, so the prompt is checked now instead of at the
    // next position report.
    maybeUpdatePrompt(m_playback.lastPosition());
}

void SkipIntroModel::setPrompt(bool shown)
{
    if (m_showPrompt == shown)
        return;
    m_showPrompt = shown;
    emit changed();
}

void SkipIntroModel::maybeUpdatePrompt(Micros position)
{
    if (m_handled)
        return;
    const bool enabled = m_appState.settings().autoSkipIntro;
    // With the setting off there is nothing to do unless a prompt is still up; that case goes on
    // to the next check, which hides it.
    if (!m_showPrompt && !enabled)
        return;
    if (!valid(m_intro) || !enabled) {
        setPrompt(false);
        return;
    }
    // The end itself still shows the prompt. Once past it the intro is handled, so seeking back
    // does not bring the prompt up again.
    if (position > m_intro->end()) {
        m_handled = true;
        setPrompt(false);
        return;
    }
    setPrompt(position >= m_intro->start());
}

QCoro::Task<> SkipIntroModel::skipIntro()
{
    if (!valid(m_intro))
        co_return;
    // Set before the seek is awaited, so positions reported meanwhile inside the intro cannot
    // raise the prompt again. It stays set even if the seek fails.
    m_handled = true;
    setPrompt(false);
    if (!m_playback.playerReady())
        co_return;
    PlayerService &service = m_playback.playerService();
    // An intro that reaches the end of the item lands short of it by the safe margin.
    const Micros target = safeSeekTarget(m_intro->end(), service.duration());
    QCoro::Task<> seeking = service.seek(target, m_appState.settings().flushBufferOnSeek);
    try {
        co_await std::move(seeking);
    } catch (...) {
    }
}

void SkipIntroModel::dismissPrompt()
{
    if (m_handled)
        return;
    m_handled = true;
    setPrompt(false);
}

} // namespace tavimo
