/*
 * Lists the versions of the playing item, describes them for display and switches between them.
 * The list lives in the host's selection, shared with the rest of playback; this class fills it on
 * demand and keeps only its own loading and switching flags. A switch keeps the position, stores
 * the choice for the series, reopens through the host and then seeks back once picture and
 * duration are known. Since each wait may outlive the object or the page, the coroutines check
 * both before going on.
 */
#include "app/pages/network_playback/media_versions_controller.h"

#include "app/pages/network_playback/network_playback_host.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_page_args.h"
#include "app/pages/network_playback/preferred_media_source.h"
#include "app/pages/network_playback/safe_seek_target.h"
#include "core/sort_by_key.h"
#include "player/mpv_player.h"
#include "player/player_service.h"
#include "player/signal_wait.h"
#include "state/app_state.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <algorithm>

namespace tavimo {

namespace {

QString idOf(const QJsonObject &source)
{
    const QJsonValue v = source.value(u"Id");
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return {};
}

// Resumes after the limit or when the signal comes, whichever is first.
template<typename Signal>
QCoro::Task<> pause(QPointer<MpvPlayer> player, Signal signal, std::chrono::milliseconds limit)
{
    if (!player)
        co_return;
    // The result is dropped, because the callers test the player's state again themselves.
    QCoro::Task<bool> waiting = waitForSignal(player.data(), signal, limit);
    co_await std::move(waiting);
}

} // namespace

MediaVersionsController::MediaVersionsController(PlaybackSwitchHost &playback, QObject *parent)
    : QObject(parent), m_playback(playback)
{
}

void MediaVersionsController::onOpenStarted()
{
    m_panelLoading = false;
}

bool MediaVersionsController::shown() const
{
    return !m_playback.disposed();
}

QString MediaVersionsController::sourceTitle(const QJsonObject &source)
{
    for (QStringView key : {u"Name", u"Container"}) {
        const QJsonValue v = source.value(key);
        // Only a missing or null value falls through to the next key; an empty name is returned as
        // it is.
        if (!v.isUndefined() && !v.isNull())
            return v.toVariant().toString();
    }
    return u"默认版本"_qs;
}

QString MediaVersionsController::sourceSubtitle(const QJsonObject &source)
{
    // Only the first video stream counts; without one, height and codec fallback are simply
    // absent.
    QJsonObject video;
    for (const QJsonValue &v : source.value(u"MediaStreams").toArray()) {
        if (v.toObject().value(u"Type").toString() == u"Video") {
            video = v.toObject();
            break;
        }
    }
    // Parts that are missing leave no gap: height 1080, codec hevc, 5368709120 bytes and 8000000
    // bit/s give "1080p / HEVC / 5.0 GB / 8.0 Mbps".
    QStringList parts;
    if (const std::optional<qint64> height = mediaValueAsInt(video.value(u"Height")))
        parts.append(QString::number(*height) + u'p');
    QString codec;
    // The source's own codec wins over the stream's, which is read only when the former is missing
    // or null.
    if (source.contains(u"VideoCodec") && !source.value(u"VideoCodec").isNull())
        codec = source.value(u"VideoCodec").toVariant().toString();
    else if (video.contains(u"Codec") && !video.value(u"Codec").isNull())
        codec = video.value(u"Codec").toVariant().toString();
    if (!codec.isEmpty())
        parts.append(codec.toUpper());
    // Size is divided by 2^30, while the bitrate below uses decimal millions.
    if (source.value(u"Size").isDouble())
        parts.append(QString::number(source.value(u"Size").toDouble() / 1073741824.0, 'f', 1) + u" GB");
    if (const std::optional<qint64> bitrate = mediaValueAsInt(source.value(u"Bitrate")))
        parts.append(QString::number(double(*bitrate) / 1e6, 'f', 1) + u" Mbps");
    return parts.isEmpty() ? u"直连播放"_qs : parts.join(u" / "_qs);
}

QList<QJsonObject> MediaVersionsController::sortedByQuality(const QJsonArray &sources)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : sources)
        out.append(v.toObject());
    // Highest key first. The sort works on a copy, so the server's order, on which the stored
    // series index depends, stays untouched.
    sortByKey(out, mediaSourceQualityKey, std::greater<>());
    return out;
}

bool MediaVersionsController::hasVideoSignal(const QVariantMap &params)
{
    // The display size outranks the plain one even when it is zero: dw 0 with w 1920 gives 0, and
    // the pixel formats below then decide.
    const auto dimension = [&](const char *display, const char *plain) {
        for (const char *key : {display, plain}) {
            const QVariant v = params.value(QLatin1StringView(key));
            if (v.isValid() && !v.isNull())
                return v.toLongLong();
        }
        return qint64(0);
    };
    if (dimension("dw", "w") >= 1 && dimension("dh", "h") >= 1)
        return true;
    if (!params.value(u"pixelformat"_qs).toString().trimmed().isEmpty())
        return true;
    return !params.value(u"hw-pixelformat"_qs).toString().trimmed().isEmpty();
}

QString MediaVersionsController::currentSourceId() const
{
    return m_playback.playingSourceId();
}

MediaVersionsController::Micros MediaVersionsController::positionToKeep() const
{
    // A player that isn't ready has no position worth keeping, and zero makes resumeAfterSwitch()
    // do nothing.
    return m_playback.playerReady() ? m_playback.lastPosition() : Micros(0);
}

QCoro::Task<QJsonArray> MediaVersionsController::ensureMediaSourcesLoaded(bool forceRefresh)
{
    if (!forceRefresh && !m_playback.selection().mediaSources.isEmpty())
        co_return m_playback.selection().mediaSources;
    const std::optional<ServerAccess> access = m_playback.server().access();
    if (!access)
        co_return QJsonArray();
    QPointer<MediaVersionsController> self(this);
    // A failed request throws to the caller; loadPanelSources() catches it and keeps the list it
    // had.
    const PlaybackInfoResult info =
        co_await access->adapter->fetchPlaybackInfo(access->session, m_playback.args().itemId, false);
    // The list is stored only while the page is in use, but the caller gets it either way.
    if (self && shown())
        m_playback.selection().mediaSources = info.mediaSources;
    co_return info.mediaSources;
}

QCoro::Task<> MediaVersionsController::loadPanelSources(bool forceRefresh)
{
    // One panel load at a time; a second request returns without waiting for the first.
    if (m_panelLoading)
        co_return;
    QPointer<MediaVersionsController> self(this);
    m_panelLoading = true;
    repaint();
    try {
        QCoro::Task<QJsonArray> loading = ensureMediaSourcesLoaded(forceRefresh);
        const QJsonArray sources = co_await std::move(loading);
        if (self && shown())
            m_playback.selection().mediaSources = sources;
    } catch (...) {
    }
    if (!self)
        co_return;
    // Placed after the try block, so the loading state ends on failure as well.
    m_panelLoading = false;
    repaint();
    m_playback.repaint();
}

QCoro::Task<> MediaVersionsController::rememberSeriesMediaSourceIndex(QString id, QJsonArray sources)
{
    const QString series = m_playback.args().seriesId.value_or(QString()).trimmed();
    const QString server = m_playback.server().serverId().trimmed();
    id = id.trimmed();
    if (series.isEmpty() || server.isEmpty() || id.isEmpty())
        co_return;
    const auto find = [&](const QJsonArray &list) -> std::optional<int> {
        for (int i = 0; i < list.size(); ++i)
            if (list.at(i).toObject().value(u"Id").toVariant().toString() == id)
                return i;
        return std::nullopt;
    };
    // The host's list is searched first and the caller's only if the id isn't found there. The
    // reference is safe to use because nothing suspends before the lookups are done.
    const QJsonArray &first = m_playback.selection().mediaSources.isEmpty() ? sources : m_playback.selection().mediaSources;
    std::optional<int> index = find(first);
    if (!index)
        index = find(sources);
    // The position in the list is stored: with ids a, b, c, choosing b stores 1. An id found in
    // neither list stores nothing.
    if (index)
        co_await m_playback.appState().seriesOverrides().setSeriesMediaSourceIndex(*index, server, series);
}

QCoro::Task<> MediaVersionsController::switchToSource(QString id, QJsonArray sources)
{
    id = id.trimmed();
    if (id.isEmpty() || id == currentSourceId())
        co_return;
    QPointer<MediaVersionsController> self(this);
    // Read before the reopen, while the old player still has its position.
    const Micros position = positionToKeep();
    m_playback.keepPosition(position);
    m_switching = true;
    co_await rememberSeriesMediaSourceIndex(id, sources);
    if (!self || !shown()) {
        if (self)
            m_switching = false;
        co_return;
    }
    // Takes over only the source list and the new id; the other choices stay at their defaults, as
    // they belonged to the old version.
    StreamSelection next;
    next.mediaSources = m_playback.selection().mediaSources;
    next.selectedMediaSourceId = id;
    next.skipHistoryResumeOnce = true;
    co_await m_playback.reopenWith(std::move(next));
    // Seeking back makes sense only if the reopen left a working player.
    if (self && shown() && !m_playback.failed() && m_playback.playerReady())
        co_await resumeAfterSwitch(position);
    if (self) {
        m_switching = false;
        repaint();
    }
}

QCoro::Task<bool> MediaVersionsController::waitForVideoSignal(std::chrono::milliseconds timeout)
{
    QPointer<MediaVersionsController> self(this);
    // One deadline covers all rounds, so frequent signals can't stretch the wait.
    const QDeadlineTimer deadline(timeout);
    while (self && shown() && !deadline.hasExpired()) {
        if (m_playback.failed() || !m_playback.playerReady())
            co_return false;
        // Fetched again in each round, so no player pointer is carried across a suspension
        // unguarded.
        MpvPlayer *player = m_playback.playerService().player();
        if (hasVideoSignal(player->videoParams()))
            co_return true;
        // Polling covers a signal that doesn't come. The wait is cut to the time left: with 30 ms
        // remaining and a longer poll interval it lasts 30 ms, and at least 1 ms.
        co_await pause(QPointer<MpvPlayer>(player), &MpvPlayer::videoParamsChanged,
                       std::min<std::chrono::milliseconds>(pollInterval, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()))));
    }
    co_return false;
}

QCoro::Task<> MediaVersionsController::resumeAfterSwitch(Micros position)
{
    if (position.count() <= 0 || !m_playback.playerReady() || m_playback.failed())
        co_return;
    QPointer<MediaVersionsController> self(this);
    // Without a picture in time, the seek is given up and playback stays where it is.
    const bool picture = co_await waitForVideoSignal(pictureWait);
    if (!self || !picture)
        co_return;
    // The seek target is worked out from the duration, which may become known later than the
    // picture.
    const QDeadlineTimer deadline(durationWait);
    while (self && shown() && m_playback.playerReady() && m_playback.playerService().duration().count() <= 0
           && !deadline.hasExpired()) {
        co_await pause(QPointer<MpvPlayer>(m_playback.playerService().player()), &MpvPlayer::durationChanged,
                       pollInterval);
    }
    // The loop can end for several reasons, so the page and the player are checked again before
    // the duration is read.
    if (!self || !shown() || !m_playback.playerReady() || m_playback.failed())
        co_return;
    const Micros duration = m_playback.playerService().duration();
    if (duration.count() <= 0)
        co_return;
    const Micros target = safeSeekTarget(position, duration);
    if (target.count() <= 0)
        co_return;
    try {
        co_await m_playback.playerService().seek(target, m_playback.appState().settings().flushBufferOnSeek);
    } catch (...) {
    }
    if (!self || !shown())
        co_return;
    // The host gets the adjusted target, not the position kept before the switch.
    m_playback.settleAfterSwitchSeek(target);
}

} // namespace tavimo
