/*
 * Shows the audio tracks as rows and rebuilds them when a key made from the player state, the
 * current id and the track list changes. A click goes to the tracks controller; the check mark
 * follows the current id at the next render().
 */
#include "app/pages/network_playback/audio_side_panel.h"

#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_chrome_button.h"

namespace tavimo {

AudioSidePanel::AudioSidePanel(PlayNetworkController &playback, QWidget *parent)
    : SidePanelBody(u"audioPanel"_qs, parent), m_playback(playback)
{
}

void AudioSidePanel::render()
{
    NetworkTracksController &tracks = m_playback.tracks();
    const bool ready = m_playback.playerReady();
    const QString current = tracks.currentAudioId().value_or(QString());
    // The control character sets the no-player key apart from an ordinary id. With track 2 current
    // and titles A and B the key is "2|1/A|2/B".
    QString key = ready ? current : u"\u0001none"_qs;
    for (const PageTrack &t : tracks.tracks().audio)
        key += u'|' + t.id + u'/' + t.title.value_or(QString());
    if (!contentChanged(key))
        return;
    clearRows();
    if (!ready) {
        addText(NetworkTracksController::noPlayerText.toString(), false, true);
    } else if (tracks.tracks().audio.isEmpty()) {
        addText(u"暂无可选音轨"_qs, false, true);
    } else {
        for (const PageTrack &t : tracks.tracks().audio) {
            auto *row = addRow(SubtitleStreams::audioTrackTitle(t), t.codec.value_or(QString()), t.id == current,
                               u"audioRow_"_qs + t.id);
            // The track is captured by value, because t refers into a list that may change before
            // the click.
            connect(row, &QAbstractButton::clicked, this, [this, t] { m_playback.tracks().chooseAudio(t); });
        }
    }
    finishRows();
}

} // namespace tavimo
