// The subtitle, audio and Anime4K panels of the local screen.
#include "app/pages/local_playback/player_screen_controller.h"

#include "app/pages/playback_chrome/anime4k_texts.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/guarded_task.h"
#include "player/anime4k.h"
#include "player/mpv_player.h"
#include "state/app_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tavimo {


// ---- subtitle, audio and Anime4K panels

QString PlayerScreenController::subtitleTrackTitle(const PlayerTrack &track)
{
    // A title made of spaces counts as missing, so the list falls back to the trimmed language and
    // then to a label built from the track id, which keeps the row from being blank.
    if (!track.title.trimmed().isEmpty())
        return track.title.trimmed();
    if (!track.lang.trimmed().isEmpty())
        return track.lang.trimmed();
    return u"字幕 "_qs + QString::number(track.id);
}

// Joins the language and codec, leaving out blank ones so that no stray separator appears: "eng"
// and "ass" give both words with a gap, "ass" alone gives just "ass", and two blanks give an empty
// string.
QString PlayerScreenController::subtitleTrackSubtitle(const PlayerTrack &track)
{
    QStringList parts;
    for (const QString &part : {track.lang.trimmed(), track.codec.trimmed()})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(u"  "_qs);
}

QString PlayerScreenController::audioTrackTitle(const PlayerTrack &track)
{
    if (!track.title.isEmpty())
        return track.title;
    if (!track.lang.isEmpty())
        return track.lang;
    return u"音轨 "_qs + QString::number(track.id);
}

QString PlayerScreenController::anime4kLabel(Anime4kPreset preset)
{
    return label(preset);
}

QString PlayerScreenController::anime4kDescription(Anime4kPreset preset)
{
    // The namespace must be spelled out: a bare anime4kDescription here would find this member
    // first and call itself without end.
    return tavimo::anime4kDescription(preset);
}

// Gives nullopt for empty or non-numeric text, so a caller can tell bad input from a delay of
// zero. No range is enforced here; the ±60 second limit belongs to stepSubtitleDelay.
std::optional<double> PlayerScreenController::parseSubtitleDelay(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Filters the controller's own copy in m_tracks, whereas selectedTrackId asks the player directly.
// The two agree as long as m_tracks is read again after each track change.
QList<PlayerTrack> PlayerScreenController::tracksOfType(QStringView type) const
{
    QList<PlayerTrack> out;
    for (const PlayerTrack &t : m_tracks)
        if (t.type == type)
            out.append(t);
    return out;
}

// nullopt covers two cases: no player is open, or the player has no selected track of this type,
// as when subtitles are off.
std::optional<qint64> PlayerScreenController::selectedTrackId(QStringView type) const
{
    if (!playerOpen())
        return std::nullopt;
    for (const PlayerTrack &t : m_service->player()->tracks())
        if (t.type == type && t.selected)
            return t.id;
    return std::nullopt;
}

// With apply false the value is stored and shown but not sent to the player. It goes out with the
// next applyMpvSubtitleOptions, which sends all the subtitle fields together.
void PlayerScreenController::setSubtitleDelay(double seconds, bool apply)
{
    m_subtitleDelaySeconds = seconds;
    if (apply)
        startGuarded(applyMpvSubtitleOptions());
    repaint();
}

void PlayerScreenController::stepSubtitleDelay(double delta)
{
    // Rounded to a tenth so repeated steps do not drift.
    const double next = std::round((m_subtitleDelaySeconds + delta) * 10.0) / 10.0;
    // The limit is applied after rounding: from 60.0 a step of 0.5 gives 60.5, which comes back to
    // 60.0.
    setSubtitleDelay(std::clamp(next, -60.0, 60.0));
}

// The size is stored as given. applyMpvSubtitleOptions limits what it sends to 12 to 60, so the
// field can differ from what the player uses.
void PlayerScreenController::setSubtitleFontSize(double size, bool apply)
{
    m_subtitleFontSize = size;
    if (apply)
        startGuarded(applyMpvSubtitleOptions());
    repaint();
}

// The position is in panel steps, not pixels; applyMpvSubtitleOptions limits it to 0 to 20 and
// turns each step into 5 units of margin.
void PlayerScreenController::setSubtitlePosition(int position, bool apply)
{
    m_subtitlePosition = position;
    if (apply)
        startGuarded(applyMpvSubtitleOptions());
    repaint();
}

void PlayerScreenController::setSubtitleBold(bool bold, bool apply)
{
    m_subtitleBold = bold;
    if (apply)
        startGuarded(applyMpvSubtitleOptions());
    repaint();
}

void PlayerScreenController::setSubtitleAssOverride(bool force)
{
    m_subtitleAssOverride = force;
    startGuarded(applyMpvSubtitleOptions());
    repaint();
}

// An empty id turns subtitles off through mpv's "no" value. The track list is read again
// afterwards so that the panel shows the selection as the player reports it.
void PlayerScreenController::selectSubtitleTrack(std::optional<qint64> id)
{
    if (!playerOpen())
        return;
    m_service->player()->setPropertyString(u"sid"_qs, id ? QString::number(*id) : u"no"_qs);
    m_tracks = m_service->player()->tracks();
    repaint();
}

void PlayerScreenController::selectAudioTrack(qint64 id)
{
    if (!playerOpen())
        return;
    m_service->player()->setPropertyString(u"aid"_qs, QString::number(id));
    m_tracks = m_service->player()->tracks();
    repaint();
}

QCoro::Task<> PlayerScreenController::pickAndAddSubtitle()
{
    if (!m_options.pickers.pickSubtitle)
        co_return;
    // The controller may be destroyed while the picker is open. The coroutine would then resume
    // with a dangling this, so the guard is tested before any member is used.
    QPointer<PlayerScreenController> self(this);
    QCoro::Task<std::optional<QString>> picking = m_options.pickers.pickSubtitle();
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path)
        co_return;
    QCoro::Task<> adding = addSubtitleFile(*path);
    co_await std::move(adding);
}

// The path is taken by value so that the coroutine holds its own copy, whatever happens to the
// caller's string.
QCoro::Task<> PlayerScreenController::addSubtitleFile(QString path)
{
    if (path.trimmed().isEmpty()) {
        emit snackBar(subtitlePathUnreadableText.toString(), snackDuration);
        co_return;
    }
    try {
        MpvPlayer *player = m_service->player();
        if (!player)
            throw AppError(notStartedText.toString());
        const QString trimmed = path.trimmed();
        // The arguments after the file are mpv's flag, title and language. "select" switches to
        // the new track at once, and the file name becomes the title that subtitleTrackTitle
        // shows.
        player->commandOrThrow({u"sub-add"_qs, trimmed, u"select"_qs, QFileInfo(trimmed).fileName(), u"auto"_qs});
        m_tracks = player->tracks();
        repaint();
    } catch (const std::exception &e) {
        emit snackBar(subtitleAddFailedPrefix + failureText(e), snackDuration);
    }
}

// The choice is shown and saved before the shaders are loaded. If loading then fails, the preset
// goes to Off, not back to the earlier one, and Off is saved too.
QCoro::Task<> PlayerScreenController::applyAnime4kFromPanel(Anime4kPreset preset)
{
    if (preset == m_anime4kPreset)
        co_return;
    QPointer<PlayerScreenController> self(this);
    const bool hadPlayer = playerOpen();
    m_anime4kPreset = preset;
    repaint();
    startGuarded(m_appState.playbackSettings().setAnime4kPreset(preset));
    // Without a player there is nothing to apply, but the preset has already been stored and saved
    // by this point.
    if (!hadPlayer)
        co_return;
    try {
        MpvPlayer *player = m_service->player();
        QCoro::Task<> applying = preset == Anime4kPreset::Off ? Anime4k::clear(player) : Anime4k::apply(player, preset);
        co_await std::move(applying);
    } catch (...) {
        // The failure may arrive after an await, by which time the controller can be gone or
        // disposed; the rollback below touches members and settings.
        if (!self || m_disposed)
            co_return;
        m_anime4kPreset = Anime4kPreset::Off;
        repaint();
        startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
        emit snackBar(anime4kInitFailedText.toString(), snackDuration);
    }
}

// Differs from applyAnime4kFromPanel in three ways: external playback saves the preset without
// applying it, success is confirmed with a snack bar, and a failure also clears the shaders.
QCoro::Task<> PlayerScreenController::applyAnime4kFromSheet(Anime4kPreset preset)
{
    if (m_disposed || preset == m_anime4kPreset)
        co_return;
    QPointer<PlayerScreenController> self(this);
    m_anime4kPreset = preset;
    repaint();
    startGuarded(m_appState.playbackSettings().setAnime4kPreset(preset));
    if (!playerOpen() || m_service->isExternalPlayback())
        co_return;
    MpvPlayer *player = m_service->player();
    // C++ does not allow co_await inside a catch handler, so the failure is only noted there and
    // the cleanup that has to wait runs afterwards.
    bool failed = false;
    try {
        QCoro::Task<> applying = Anime4k::apply(player, preset);
        co_await std::move(applying);
    } catch (...) {
        failed = true;
    }
    if (!self || m_disposed)
        co_return;
    if (!failed) {
        emit snackBar(preset == Anime4kPreset::Off ? u"已关闭 Anime4K"_qs : u"已启用 Anime4K："_qs + anime4kLabel(preset),
                      snackDuration);
        co_return;
    }
    m_anime4kPreset = Anime4kPreset::Off;
    repaint();
    startGuarded(m_appState.playbackSettings().setAnime4kPreset(Anime4kPreset::Off));
    // The player is fetched again because it may have been closed or replaced during the await
    // above. An error while clearing is swallowed so that the failure message is still reached.
    if (MpvPlayer *p = m_service->player()) {
        try {
            QCoro::Task<> clearing = Anime4k::clear(p);
            co_await std::move(clearing);
        } catch (...) {
        }
    }
    if (self)
        emit snackBar(anime4kInitFailedText.toString(), snackDuration);
}

// The flag is flipped first and the current entry is then reopened through playFile. With no
// current entry only the flag changes.
QCoro::Task<> PlayerScreenController::toggleHardwareDecode()
{
    m_hwdecOn = !m_hwdecOn;
    repaint();
    if (const LocalPlaylistEntry *entry = currentEntry()) {
        QCoro::Task<> opening = playFile(*entry, m_currentIndex);
        co_await std::move(opening);
    }
}

} // namespace tavimo
