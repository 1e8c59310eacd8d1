#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace tavimo {

class AppSlider;
class PlaybackSeekBar;
class RateList;
class LocalDanmakuController;
class LocalPlayerState;
class LocalPlaylist;
class LocalScreenChrome;
class LocalTransport;
struct LocalChromeVariant;

// The desktop layout's transport bar, drawn straight on the video in the chrome's light or dark
// variant: progress with both clocks,
// the rate list, the volume and brightness rows, rewind, play/pause, forward, rate, full screen
// and the episode button. Every playback control is disabled while playback is not ready.
class DesktopTransportBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int levelColumnWidth = 156;
    static constexpr int rightColumnWidth = 236;

    DesktopTransportBar(const LocalPlayerState &state, LocalTransport &transport, LocalScreenChrome &chrome,
                        const LocalPlaylist &playlist, const LocalDanmakuController &danmaku, QWidget *parent = nullptr);

    void render();
    // The radius of the surface's bottom corners, which the bar's shade keeps to.
    void setCornerRadius(double radius);

    PlaybackSeekBar *seekBar() const { return m_seekBar; }
    QLabel *positionClock() const { return m_positionClock; }
    QLabel *durationClock() const { return m_durationClock; }
    QToolButton *playPauseButton() const { return m_playPause; }
    QToolButton *rewindButton() const { return m_rewind; }
    QToolButton *forwardButton() const { return m_forward; }
    QToolButton *rateButton() const { return m_rateButton; }
    QToolButton *fullscreenButton() const { return m_fullscreen; }
    QToolButton *episodeButton() const { return m_episode; }
    RateList *speedPanel() const { return m_speedPanel; }
    AppSlider *volumeSlider() const { return m_volume; }
    AppSlider *brightnessSlider() const { return m_brightness; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *controlButton(const QString &tooltip, bool emphasized = false);
    QWidget *levelRow(QLabel *&glyph, AppSlider *&slider, double min, const QString &tooltip, bool volume);
    // The ink and plates of the theme's light or dark variant, once per change of brightness.
    void applyVariant(const LocalChromeVariant &variant);

    const LocalPlayerState &m_state;
    LocalTransport &m_transport;
    LocalScreenChrome &m_chrome;
    const LocalPlaylist &m_playlist;
    const LocalDanmakuController &m_danmaku;
    double m_cornerRadius = 0;
    PlaybackSeekBar *m_seekBar;
    QLabel *m_positionClock;
    QLabel *m_durationClock;
    RateList *m_speedPanel;
    std::optional<bool> m_variantDark;
    QLabel *m_volumeGlyph = nullptr;
    QLabel *m_brightnessGlyph = nullptr;
    AppSlider *m_volume = nullptr;
    AppSlider *m_brightness = nullptr;
    QWidget *m_volumeRow = nullptr;
    QWidget *m_brightnessRow = nullptr;
    QToolButton *m_rewind;
    QToolButton *m_playPause;
    QToolButton *m_forward;
    QToolButton *m_rateButton;
    QToolButton *m_fullscreen;
    QToolButton *m_episode;
};

} // namespace tavimo
