#pragma once

#include "core/clock.h"
#include "player/playback_controls_look.h"
#include "player/playback_controls_params.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace tavimo {

class PlaybackSeekBar;

// The transport bar of the touch layouts: status chips, the seek bar between the position and
// duration texts, the speed button, an optional menu, and the step-back, play-pause and
// step-forward buttons with an optional episode button. It holds no player: the page passes
// values and actions with setParams whenever one changes.
class PlaybackControls : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds clockInterval{30000};
    static constexpr std::chrono::milliseconds batteryInterval{60000};
    static constexpr double menuRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

    explicit PlaybackControls(PlaybackControlsParams params = {}, Clock &clock = Clock::system(),
                              QWidget *parent = nullptr);
    ~PlaybackControls() override;

    void setParams(PlaybackControlsParams params);
    const PlaybackControlsParams &params() const { return m_params; }

    PlaybackSeekBar *seekBar() const { return m_seekBar; }
    // The page focuses this button (its play-pause focus).
    QToolButton *playPauseButton() const { return m_playPause; }
    PlaybackControlsLook look() const;

    // The menus the speed and more buttons open.
    QMenu *createSpeedMenu();
    QMenu *createMoreMenu();

    static int clampedSeekStep(int seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();
    void syncStatusTimers();
    QCoro::Task<> refreshBattery();
    void updatePositionText();
    void runAction(const PlaybackAction &action);

    PlaybackControlsParams m_params;
    Clock &m_clock;
    QDateTime m_now;
    QTimer *m_clockTimer;
    QTimer *m_batteryTimer;
    std::optional<int> m_batteryLevel;

    QWidget *m_chipRow;
    QHBoxLayout *m_leftChips;
    QHBoxLayout *m_rightChips;
    QLabel *m_netSpeedChip;
    QLabel *m_clockChip;
    QLabel *m_batteryChip;
    QLabel *m_bufferChip;
    QLabel *m_positionText;
    PlaybackSeekBar *m_seekBar;
    QLabel *m_durationText;
    QToolButton *m_speedButton;
    QToolButton *m_menuButton;
    QWidget *m_episodeSpacer;
    QToolButton *m_stepBack;
    QToolButton *m_playPause;
    QToolButton *m_stepForward;
    QToolButton *m_episodeButton;
};

} // namespace tavimo
