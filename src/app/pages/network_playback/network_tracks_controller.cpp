/*
 * Keeps the audio and subtitle tracks and the subtitle style of the page in step with libmpv. Once
 * a player is there, followPlayerTracks reads its tracks, applies the initial choice once per open
 * and then follows its track signal; injectServerSubtitles adds the server's external subtitles. A
 * viewer's choice is written to the player and, where it maps to a server stream, to the page's
 * shared selection. The coroutines guard the controller and the player with QPointers, since
 * either can go away during a wait.
 */
#include "app/pages/network_playback/network_tracks_controller.h"

#include "app/pages/network_playback/network_playback_host.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_page_args.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/mpv_player.h"
#include "player/player_service.h"
#include "player/signal_wait.h"
#include "player/track_preferences.h"
#include "state/app_state.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

NetworkTracksController::NetworkTracksController(NetworkPlaybackHost &playback, QObject *parent)
    : QObject(parent), m_playback(playback)
{
}

void NetworkTracksController::onOpenStarted()
{
    // Must run before the tracks of the new item are read: the flags allow one initial choice per
    // open, and cutting the old subscription keeps a late signal of the previous player from using
    // them up.
    m_initialAudioApplied = false;
    m_initialSubtitleApplied = false;
    disconnect(m_trackSubscription);
}

MpvPlayer *NetworkTracksController::player() const
{
    // Null while no player is ready, so callers check the result each time instead of keeping it.
    return m_playback.playerReady() ? m_playback.playerService().player() : nullptr;
}

bool NetworkTracksController::playerUsable() const
{
    // An external player takes none of the libmpv options or commands, so it counts as unusable
    // even when a player object exists.
    return player() && !m_playback.playerService().isExternalPlayback();
}

QString NetworkTracksController::delayText(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

double NetworkTracksController::clampedFontSize(double size)
{
    return std::clamp(size, 12.0, 60.0);
}

int NetworkTracksController::marginFor(int position)
{
    // Twenty steps of 5 give margins from 0 to 100: position 7 gives 35, and position 30 is held
    // at 20 and gives 100.
    return 5 * std::clamp(position, 0, 20);
}

QCoro::Task<> NetworkTracksController::applySubtitleOptions()
{
    if (!playerUsable())
        co_return;
    QPointer<NetworkTracksController> self(this);
    // Each value is read as it is sent, so a run overtaken by a newer change still ends current.
    const std::function<QString()> values[] = {
        [this] { return delayText(m_delaySeconds); },
        [this] { return QString::number(clampedFontSize(m_fontSize)); },
        [this] { return QString::number(marginFor(m_position)); },
        [this] { return m_bold ? u"yes"_qs : u"no"_qs; },
        [] { return QString::number(subtitleBorderSize); },
        [] { return QString::number(subtitleShadowOffset); },
        [this] { return m_assOverride ? u"force"_qs : u"no"_qs; },
    };
    static const QString names[] = {u"sub-delay"_qs,       u"sub-font-size"_qs,     u"sub-margin-y"_qs,
                                    u"sub-bold"_qs,        u"sub-border-size"_qs,   u"sub-shadow-offset"_qs,
                                    u"sub-ass-override"_qs};
    // Names and values are paired by position, so a new option needs an entry at the same place in
    // both arrays and a higher bound here.
    for (int i = 0; i < 7; ++i) {
        if (!self)
            co_return;
        MpvPlayer *p = player();
        if (!p || m_playback.playerService().isExternalPlayback())
            co_return;
        // A refused option is skipped; the others are still set.
        p->setPropertyString(names[i], values[i]());
    }
}

QCoro::Task<bool> NetworkTracksController::injectServerSubtitles()
{
    if (!playerUsable() || m_playback.selection().mediaSources.isEmpty() || !m_playback.server().access())
        co_return false;
    QPointer<NetworkTracksController> self(this);
    const QString wanted = m_playback.playingSourceId();
    if (wanted.isEmpty())
        co_return false;
    const std::optional<QJsonObject> source = SubtitleStreams::sourceById(m_playback.selection().mediaSources, wanted, true);
    if (!source)
        co_return false;
    QList<QJsonObject> candidates;
    for (const QJsonObject &s : SubtitleStreams::streamsOfType(*source, u"Subtitle"))
        if (SubtitleStreams::isExternal(s) && SubtitleStreams::isSupportedByPlayer(s))
            candidates.append(s);
    if (candidates.isEmpty())
        co_return false;

    MpvPlayer *p = player();
    QPointer<MpvPlayer> guard(p);
    // Counted before the first sub-add, so that the wait below can tell when the list has grown.
    const qsizetype noted = p->tracksOfType(u"sub").size();
    const QList<PageTrack> current = PageTracks::fromPlayer(p->tracks()).subtitle;
    const ServerAuthSession &session = m_playback.server().access()->session;
    const SubtitleUrlSession urlSession{session.baseUrl, session.apiPrefix, session.token};
    // Read once, before any wait: a choice made while files are loading does not change which
    // stream gets the "select" flag in this run.
    const std::optional<int> wantedIndex = m_playback.selection().subtitleStreamIndex;
    bool selectedAdded = false;
    for (const QJsonObject &s : std::as_const(candidates)) {
        const std::optional<qint64> index = SubtitleStreams::streamIndex(s.value(u"Index"));
        if (!index || *index < 0)
            continue;
        const QString codec = s.value(u"Codec").toString().trimmed().toLower();
        const QString format = SubtitleStreams::preferredFormat(codec);
        std::optional<QString> delivery;
        // A missing or null DeliveryUrl is passed on as none, which keeps it apart from an empty
        // text.
        if (s.contains(u"DeliveryUrl") && !s.value(u"DeliveryUrl").isNull())
            delivery = s.value(u"DeliveryUrl").toVariant().toString();
        const std::optional<QString> url =
            SubtitleStreams::buildStreamUrl(urlSession, delivery, format, m_playback.args().itemId, wanted, *index);
        if (!url)
            continue;
        QString title;
        bool titled = false;
        // The first key that is present and not null wins, even when its text is empty; with none
        // of them, stream 3 is called "Subtitle 3".
        for (QStringView key : {u"DisplayTitle", u"Title", u"Language"}) {
            if (s.contains(key) && !s.value(key).isNull()) {
                title = s.value(key).toVariant().toString();
                titled = true;
                break;
            }
        }
        if (!titled)
            title = u"Subtitle " + QString::number(*index);
        title = title.trimmed();
        const QString language = s.value(u"Language").toVariant().toString().trimmed();
        // libmpv switches to a subtitle added with "select", while "auto" only puts it in the
        // list.
        const QString flag = wantedIndex && *wantedIndex == *index ? u"select"_qs : u"auto"_qs;

        // A stream the player already shows (found by libmpv itself, say) is not added twice.
        const bool present = !title.isEmpty() && std::any_of(current.begin(), current.end(), [&](const PageTrack &t) {
            if (t.title.value_or(QString()).trimmed() != title)
                return false;
            if (!language.isEmpty() && t.language.value_or(QString()).trimmed() != language)
                return false;
            if (!codec.isEmpty() && t.codec.value_or(QString()).trimmed().toLower() != codec)
                return false;
            return true;
        });
        if (present)
            continue;
        if (!guard)
            co_return false;
        // libmpv downloads the file; the UI thread must not wait on that.
        QCoro::Task<int> adding = guard->commandAsync({u"sub-add"_qs, *url, flag, title.isEmpty() ? u"external"_qs : title,
                                                       language.isEmpty() ? u"auto"_qs : language});
        const int rc = co_await std::move(adding);
        if (!self)
            co_return false;
        // One file that fails to load is skipped, and the remaining candidates still get their
        // turn.
        if (rc < 0)
            continue;
        if (flag == u"select")
            selectedAdded = true;
    }

    // The track list follows the commands asynchronously.
    const QDeadlineTimer deadline(trackListWait);
    // Ends as soon as the list is longer than before, or at the deadline. The count is tested
    // before each wait, so a list that grew during the commands causes no wait. The lower bound of
    // 1 ms covers a deadline that runs out between the test and the call.
    while (guard && guard->tracksOfType(u"sub").size() <= noted && !deadline.hasExpired()) {
        QCoro::Task<bool> waiting = waitForSignal(guard.data(), &MpvPlayer::tracksChanged,
                                                  std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        co_await std::move(waiting);
    }
    if (!self || !guard)
        co_return false;
    if (selectedAdded) {
        // Reads back the track that "select" switched to and sets it again by its id. An empty
        // value or "no" is not written, as that would choose no subtitle.
        const QString sid = guard->propertyString(u"sid"_qs).value_or(QString()).trimmed();
        if (!sid.isEmpty() && sid != u"no")
            guard->setPropertyString(u"sid"_qs, sid);
    }
    m_tracks = PageTracks::fromPlayer(guard->tracks());
    // True only when the stream the page had selected was added here; false also covers a run that
    // added just unselected ones.
    co_return selectedAdded;
}

void NetworkTracksController::select(QStringView property, const PageTrack &track)
{
    MpvPlayer *p = player();
    if (!p)
        return;
    // An external track has its file in the id, not a libmpv track number, so it is loaded with
    // sub-add, which also selects it; the property is not used. Without a title the file name is
    // shown.
    if (track.externalFile) {
        p->command({u"sub-add"_qs, track.id, u"select"_qs, track.title.value_or(QFileInfo(track.id).fileName())});
        return;
    }
    p->setPropertyString(property.toString(), track.id);
}

void NetworkTracksController::maybeApplyInitialTracks(const PageTracks &tracks)
{
    MpvPlayer *p = player();
    if (!p)
        return;
    const AppSettings &settings = m_playback.appState().settings();
    // A stream index in the selection outranks the preferred language, which is consulted only
    // when there is no index.
    if (!m_initialAudioApplied) {
        if (const std::optional<int> index = m_playback.selection().audioStreamIndex) {
            const QString wanted = QString::number(*index);
            for (const PageTrack &t : tracks.audio) {
                if (t.id == wanted) {
                    select(u"aid", t);
                    break;
                }
            }
        } else if (const auto pick = pickPreferredAudioTrack(p->tracksOfType(u"audio"), settings.preferredAudioLang)) {
            p->setPropertyString(u"aid"_qs, QString::number(pick->id));
        }
        // Set whether or not a track matched, so later track signals leave the audio alone until
        // the next open. The subtitle flag below works the same way.
        m_initialAudioApplied = true;
    }
    if (!m_initialSubtitleApplied) {
        // Three cases: no index follows the language preference, which may itself mean off; -1
        // turns subtitles off; any other index looks for the track with that id and leaves the
        // player's choice alone when there is none.
        const std::optional<int> index = m_playback.selection().subtitleStreamIndex;
        if (!index) {
            if (isSubtitleOffPreference(settings.preferredSubtitleLang))
                select(u"sid", PageTrack::noTrack());
            else if (const auto pick = pickPreferredSubtitleTrack(p->tracksOfType(u"sub"), settings.preferredSubtitleLang))
                p->setPropertyString(u"sid"_qs, QString::number(pick->id));
        } else if (*index == -1) {
            select(u"sid", PageTrack::noTrack());
        } else {
            const QString wanted = QString::number(*index);
            for (const PageTrack &t : tracks.subtitle) {
                if (t.id == wanted) {
                    select(u"sid", t);
                    break;
                }
            }
        }
        m_initialSubtitleApplied = true;
    }
}

void NetworkTracksController::followPlayerTracks(MpvPlayer *p)
{
    if (!p)
        return;
    m_tracks = PageTracks::fromPlayer(p->tracks());
    maybeApplyInitialTracks(m_tracks);
    // Drops the subscription of an earlier call, else each signal would run the handler twice.
    disconnect(m_trackSubscription);
    // The raw pointer is valid in the handler because Qt ends the connection when the sending
    // player is destroyed.
    m_trackSubscription = connect(p, &MpvPlayer::tracksChanged, this, [this, p] {
        const PageTracks next = PageTracks::fromPlayer(p->tracks());
        maybeApplyInitialTracks(next);
        m_tracks = next;
        repaint();
    });
    repaint();
}

std::optional<QString> NetworkTracksController::currentAudioId() const
{
    MpvPlayer *p = player();
    if (!p)
        return std::nullopt;
    // The raw libmpv value: it can be a word such as "no" as well as a track number, hence text
    // and not an integer.
    return p->propertyString(u"aid"_qs);
}

std::optional<QString> NetworkTracksController::currentSubtitleId() const
{
    MpvPlayer *p = player();
    if (!p)
        return std::nullopt;
    return p->propertyString(u"sid"_qs);
}

void NetworkTracksController::chooseSubtitle(const PageTrack &track)
{
    if (track.id.isEmpty())
        return;
    // The selection is updated before the player so that both hold the same choice: "no" is stored
    // as -1, "auto" clears the index, and a real track is mapped back to the server's stream index
    // within the playing source.
    if (track.id == u"no") {
        m_playback.selection().subtitleStreamIndex = -1;
    } else if (track.id == u"auto") {
        m_playback.selection().subtitleStreamIndex.reset();
    } else {
        const QString wanted = m_playback.playingSourceId();
        StreamSelection &selection = m_playback.selection();
        selection.subtitleStreamIndex = SubtitleStreams::mapTrackToStreamIndex(track, selection.mediaSources, wanted);
    }
    select(u"sid", track);
    repaint();
}

// Changes only the player. The stream index in the selection stays as it was; chooseAudioStream is
// the variant that records it too.
void NetworkTracksController::chooseAudio(const PageTrack &track)
{
    select(u"aid", track);
    repaint();
}

void NetworkTracksController::chooseAudioStream(const PageTrack &track, std::optional<int> streamIndex)
{
    m_playback.selection().audioStreamIndex = streamIndex;
    chooseAudio(track);
}

// The path is taken by value because the coroutine suspends, and a reference to the caller's
// string might be gone when it resumes.
QCoro::Task<> NetworkTracksController::addSubtitleFile(QString path, bool clearSubtitleIndex)
{
    path = path.trimmed();
    if (path.isEmpty()) {
        m_playback.notify(noPathText.toString());
        co_return;
    }
    MpvPlayer *p = player();
    if (!p) {
        m_playback.notify(addFailedPrefix + noPlayerText);
        co_return;
    }
    QPointer<MpvPlayer> guard(p);
    QPointer<NetworkTracksController> self(this);
    try {
        const qsizetype before = p->tracksOfType(u"sub").size();
        QCoro::Task<int> adding = p->commandAsync({u"sub-add"_qs, path, u"select"_qs, QFileInfo(path).fileName()});
        const int rc = co_await std::move(adding);
        if (!self || !guard)
            co_return;
        // Thrown so that a refused command and any other failure reach the viewer through the one
        // catch below. The player is asked for the error text, hence the check of the guard first.
        if (rc < 0)
            throw AppError(guard->errorText(rc));
        // The track list follows the command asynchronously.
        const QDeadlineTimer deadline(trackListWait);
        // Running into the deadline is no failure: the command succeeded, so the list is taken
        // over as it stands then.
        while (guard && guard->tracksOfType(u"sub").size() <= before && !deadline.hasExpired()) {
            QCoro::Task<bool> waiting = waitForSignal(guard.data(), &MpvPlayer::tracksChanged,
                                                      std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
            co_await std::move(waiting);
        }
        if (!self || !guard)
            co_return;
        // On request the server's stream index is forgotten, since a local file corresponds to
        // none of the server's streams.
        if (clearSubtitleIndex)
            m_playback.selection().subtitleStreamIndex.reset();
        m_tracks = PageTracks::fromPlayer(guard->tracks());
        repaint();
    } catch (const std::exception &e) {
        // The host is reached through a member, so a controller destroyed during the wait reports
        // nothing.
        if (self)
            m_playback.notify(addFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"playback"));
    }
}

void NetworkTracksController::setSubtitleDelaySeconds(double seconds)
{
    // Stored before the coroutine starts, because applySubtitleOptions reads the members as it
    // sends them.
    m_delaySeconds = seconds;
    repaint();
    startGuarded(applySubtitleOptions());
}

// With apply false the size is only stored and shown; it reaches the player with the next run of
// applySubtitleOptions, which sends every option and not just the changed one. Position and bold
// behave alike.
void NetworkTracksController::setSubtitleFontSize(double size, bool apply)
{
    m_fontSize = size;
    repaint();
    if (apply)
        startGuarded(applySubtitleOptions());
}

void NetworkTracksController::setSubtitlePosition(int position, bool apply)
{
    // Kept as given; marginFor limits it when it is sent.
    m_position = position;
    repaint();
    if (apply)
        startGuarded(applySubtitleOptions());
}

void NetworkTracksController::setSubtitleBold(bool bold, bool apply)
{
    m_bold = bold;
    repaint();
    if (apply)
        startGuarded(applySubtitleOptions());
}

void NetworkTracksController::setSubtitleAssOverride(bool force)
{
    m_assOverride = force;
    repaint();
    startGuarded(applySubtitleOptions());
}

// For example 0.1 + 0.2 is slightly above 0.3 in binary; times 1000 and rounded it is 300, and
// divided again it is the plain 0.3. The result is held within the limit on both sides.
double NetworkTracksController::steppedDelay(double current, double step)
{
    // Rounded to the millisecond so that repeated steps never drift off the tenths.
    return std::clamp(std::round((current + step) * 1000) / 1000, -sheetDelayLimit, sheetDelayLimit);
}

// None means the text is no usable number, which keeps it apart from a valid 0. The finite check
// is needed because Qt also parses "inf" and "nan". A number beyond the limit is not refused but
// moved to the limit.
std::optional<double> NetworkTracksController::parseDelayEntry(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // a decimal point only; "1,5" is no number
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return std::clamp(value, -sheetDelayLimit, sheetDelayLimit);
}

} // namespace tavimo
