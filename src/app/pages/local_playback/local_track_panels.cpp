// The subtitle, audio and Anime4K panels of the local screen.
#include "app/pages/local_playback/local_track_panels.h"

#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/playback_chrome/anime4k_texts.h"
#include "core/errors.h"
#include "core/guarded_task.h"
#include "core/user_failure_text.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tavimo {

// pickSubtitle may be empty; pickAndAddSubtitle then returns without doing anything.
LocalTrackPanels::LocalTrackPanels(LocalPlayerState &state,
                                   std::function<QCoro::Task<std::optional<QString>>()> pickSubtitle, QObject *parent)
    : QObject(parent), m_state(state), m_pickSubtitle(std::move(pickSubtitle))
{
}

// Falls back from title to language to a numbered name, and text of nothing but spaces counts as
// missing: a track with id 3 and neither becomes "字幕 3".
QString LocalTrackPanels::subtitleTrackTitle(const PlayerTrack &track)
{
    if (!track.title.trimmed().isEmpty())
        return track.title.trimmed();
    if (!track.lang.trimmed().isEmpty())
        return track.lang.trimmed();
    return u"字幕 "_qs + QString::number(track.id);
}

// Empty parts are dropped before joining, so "eng" and "ass" give "eng  ass", a codec alone gives
// "ass" with no leading gap, and a track with neither gives an empty string.
QString LocalTrackPanels::subtitleTrackSubtitle(const PlayerTrack &track)
{
    QStringList parts;
    for (const QString &part : {track.lang.trimmed(), track.codec.trimmed()})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(u"  "_qs);
}

QString LocalTrackPanels::audioTrackTitle(const PlayerTrack &track)
{
    if (!track.title.isEmpty())
        return track.title;
    if (!track.lang.isEmpty())
        return track.lang;
    return u"音轨 "_qs + QString::number(track.id);
}

QString LocalTrackPanels::anime4kLabel(Anime4kPreset preset)
{
    return label(preset);
}

QString LocalTrackPanels::anime4kDescription(Anime4kPreset preset)
{
    return tavimo::anime4kDescription(preset);
}

std::optional<double> LocalTrackPanels::parseSubtitleDelay(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// ---- tracks

QList<PlayerTrack> LocalTrackPanels::tracksOfType(QStringView type) const
{
    return m_state.tracksOfType(type);
}

// An empty result means either that no player is open or that no track of this type is selected;
// callers cannot tell the two apart.
std::optional<qint64> LocalTrackPanels::selectedTrackId(QStringView type) const
{
    if (!m_state.playerOpen())
        return std::nullopt;
    for (const PlayerTrack &t : m_state.playerService().player()->tracks())
        if (t.type == type && t.selected)
            return t.id;
    return std::nullopt;
}

void LocalTrackPanels::selectSubtitleTrack(std::optional<qint64> id)
{
    if (!m_state.playerOpen())
        return;
    // A missing id is sent as "no", which turns subtitles off in mpv. The tracks are refreshed
    // after the write, so that the repaint shows the new selection.
    m_state.playerService().player()->setPropertyString(u"sid"_qs, id ? QString::number(*id) : u"no"_qs);
    m_state.refreshTracks();
    m_state.repaint();
}

void LocalTrackPanels::selectAudioTrack(qint64 id)
{
    if (!m_state.playerOpen())
        return;
    m_state.playerService().player()->setPropertyString(u"aid"_qs, QString::number(id));
    m_state.refreshTracks();
    m_state.repaint();
}

QCoro::Task<> LocalTrackPanels::pickAndAddSubtitle()
{
    if (!m_pickSubtitle)
        co_return;
    // The picker can stay open while this object is destroyed, so the pointer is checked after the
    // wait and before a member is touched.
    QPointer<LocalTrackPanels> self(this);
    QCoro::Task<std::optional<QString>> picking = m_pickSubtitle();
    const std::optional<QString> path = co_await std::move(picking);
    // No path at all ends quietly, whereas a blank path goes on to addSubtitleFile, which reports
    // it.
    if (!self || !path)
        co_return;
    QCoro::Task<> adding = addSubtitleFile(*path);
    co_await std::move(adding);
}

QCoro::Task<> LocalTrackPanels::addSubtitleFile(QString path)
{
    if (path.trimmed().isEmpty()) {
        m_state.snack(subtitlePathUnreadableText.toString());
        co_return;
    }
    try {
        MpvPlayer *player = m_state.playerService().player();
        if (!player)
            throw AppError(notStartedText.toString());
        const QString trimmed = path.trimmed();
        // "select" makes the added track the current one, and the file name becomes its title,
        // which subtitleTrackTitle shows first. A refused command throws, so the refresh and
        // repaint below run only after a success.
        player->commandOrThrow({u"sub-add"_qs, trimmed, u"select"_qs, QFileInfo(trimmed).fileName(), u"auto"_qs});
        m_state.refreshTracks();
        m_state.repaint();
    } catch (const std::exception &e) {
        m_state.snack(subtitleAddFailedPrefix + shownFailureText(e, FailureLanguage::zh, u"local_playback"));
    }
}

// ---- subtitle options

void LocalTrackPanels::subtitleOptionsChanged(bool apply)
{
    // Without apply the value is just stored and shown. It reaches the player with the next
    // applied change of whichever option, since applyMpvSubtitleOptions sends them all together.
    if (apply)
        startGuarded(applyMpvSubtitleOptions());
    m_state.repaint();
}

void LocalTrackPanels::setSubtitleDelay(double seconds, bool apply)
{
    m_subtitleDelaySeconds = seconds;
    subtitleOptionsChanged(apply);
}

void LocalTrackPanels::stepSubtitleDelay(double delta)
{
    // Rounded to a tenth so repeated steps do not drift.
    const double next = std::round((m_subtitleDelaySeconds + delta) * 10.0) / 10.0;
    // The limits belong to stepping; setSubtitleDelay stores what it is given. From 59.9 a step of
    // 0.5 gives 60.4, held at 60, and from 1.24 a step of 0.1 gives 1.3, as the rounding drops the
    // finer digit.
    setSubtitleDelay(std::clamp(next, -60.0, 60.0));
}

void LocalTrackPanels::setSubtitleFontSize(double size, bool apply)
{
    m_subtitleFontSize = size;
    subtitleOptionsChanged(apply);
}

void LocalTrackPanels::setSubtitlePosition(int position, bool apply)
{
    m_subtitlePosition = position;
    subtitleOptionsChanged(apply);
}

void LocalTrackPanels::setSubtitleBold(bool bold, bool apply)
{
    m_subtitleBold = bold;
    subtitleOptionsChanged(apply);
}

void LocalTrackPanels::setSubtitleAssOverride(bool force)
{
    m_subtitleAssOverride = force;
    subtitleOptionsChanged(true);
}

void LocalTrackPanels::setSubtitleOptions(double delaySeconds, double fontSize, int position, bool bold,
                                          bool assOverride)
{
    // All fields are set before the single apply, so the player never receives a mix of old and
    // new options.
    m_subtitleDelaySeconds = delaySeconds;
    m_subtitleFontSize = fontSize;
    m_subtitlePosition = position;
    m_subtitleBold = bold;
    m_subtitleAssOverride = assOverride;
    subtitleOptionsChanged(true);
}

QCoro::Task<> LocalTrackPanels::applyMpvSubtitleOptions()
{
    PlayerService &service = m_state.playerService();
    MpvPlayer *player = service.player();
    // During external playback, or without a player or controller, nothing is sent; the fields
    // keep their values for a later apply.
    if (!player || !service.controller() || service.isExternalPlayback())
        co_return;
    // Each position step is worth 5 units of margin: position 7 gives 35, and 25 is first held at
    // 20 and gives 100. The stored position itself is not changed.
    const int marginY = std::clamp(static_cast<int>(std::lround(std::clamp(m_subtitlePosition, 0, 20) * 5.0)), 0, 200);
    const QList<std::pair<QString, QString>> options{
        {u"sub-delay"_qs, QString::number(m_subtitleDelaySeconds, 'f', 3)},
        {u"sub-font-size"_qs, QString::number(std::clamp(m_subtitleFontSize, 12.0, 60.0))},
        {u"sub-margin-y"_qs, QString::number(marginY)},
        {u"sub-bold"_qs, m_subtitleBold ? u"yes"_qs : u"no"_qs},
        {u"sub-border-size"_qs, u"2.2"_qs},
        {u"sub-shadow-offset"_qs, u"1.0"_qs},
        {u"sub-ass-override"_qs, m_subtitleAssOverride ? u"force"_qs : u"no"_qs},
    };
    // Each on its own: one the player refuses leaves the others in place.
    for (const auto &[name, value] : options)
        player->setPropertyString(name, value);
}

// ---- Anime4K

void LocalTrackPanels::anime4kFailed()
{
    // Both the state and the saved setting go back to Off, so a preset that failed does not remain
    // the saved choice.
    m_state.setAnime4kPreset(Anime4kPreset::Off);
    m_state.repaint();
    startGuarded(m_state.appState().playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
}

QCoro::Task<> LocalTrackPanels::applyAnime4kFromPanel(Anime4kPreset preset)
{
    // Choosing the current preset again is a no-op, so it neither saves nor reloads anything.
    if (preset == m_state.anime4kPreset())
        co_return;
    QPointer<LocalTrackPanels> self(this);
    const bool hadPlayer = m_state.playerOpen();
    // The new preset is shown and saved before the player has accepted it; a failure below takes
    // both back through anime4kFailed. With no player open, this is all that happens.
    m_state.setAnime4kPreset(preset);
    m_state.repaint();
    startGuarded(m_state.appState().playbackSettings().setAnime4kPreset(preset));
    if (!hadPlayer)
        co_return;
    try {
        MpvPlayer *player = m_state.playerService().player();
        QCoro::Task<> applying = preset == Anime4kPreset::Off ? Anime4k::clear(player) : Anime4k::apply(player, preset);
        co_await std::move(applying);
    } catch (...) {
        // self must be tested first, because m_state is itself reached through this object, which
        // may be gone after the wait.
        if (!self || m_state.disposed())
            co_return;
        anime4kFailed();
        m_state.snack(anime4kInitFailedText.toString());
    }
}

// Works like applyAnime4kFromPanel, but also confirms success with a message, leaves the player
// alone during external playback, and clears the player's shaders after a failure.
QCoro::Task<> LocalTrackPanels::applyAnime4kFromSheet(Anime4kPreset preset)
{
    if (m_state.disposed() || preset == m_state.anime4kPreset())
        co_return;
    QPointer<LocalTrackPanels> self(this);
    m_state.setAnime4kPreset(preset);
    m_state.repaint();
    startGuarded(m_state.appState().playbackSettings().setAnime4kPreset(preset));
    PlayerService &service = m_state.playerService();
    if (!m_state.playerOpen() || service.isExternalPlayback())
        co_return;
    MpvPlayer *player = service.player();
    // C++ does not allow co_await inside a catch handler, so the failure is carried out in a flag
    // and the clearing, which has to wait, is done below.
    bool failed = false;
    try {
        QCoro::Task<> applying = Anime4k::apply(player, preset);
        co_await std::move(applying);
    } catch (...) {
        failed = true;
    }
    if (!self || m_state.disposed())
        co_return;
    if (!failed) {
        m_state.snack(preset == Anime4kPreset::Off ? u"已关闭 Anime4K"_qs : u"已启用 Anime4K："_qs + anime4kLabel(preset));
        co_return;
    }
    anime4kFailed();
    // The player is asked for again, since the one used before the wait may have been closed or
    // replaced. A failure to clear is swallowed, because the message below reports the failed
    // start in either case.
    if (MpvPlayer *p = service.player()) {
        try {
            QCoro::Task<> clearing = Anime4k::clear(p);
            co_await std::move(clearing);
        } catch (...) {
        }
    }
    // Clearing was a second wait, so the object's survival has to be checked once more.
    if (self)
        m_state.snack(anime4kInitFailedText.toString());
}

} // namespace tavimo
