#pragma once

#include <QWidget>

class QLabel;

namespace tavimo {

class DesktopChromeController;
class DesktopPlaybackInput;
class PlaybackChromeButton;
class PlaybackGestureTracker;
class PlayNetworkController;
class SkipIntroModel;

// The layers a full-screen layout stacks over the picture and the danmaku, back to front: the
// brightness veil, the buffering overlay (spinner, "缓冲中 37%", "网速："), the gesture layer, the
// toast, the skip-intro prompt at the top right, and the resume and start-over hints at the top
// centre. Drawn only while a player is ready; the pointer passes the veil, the buffering overlay
// and the toast.
class PlaybackVideoLayers : public QWidget
{
    Q_OBJECT
public:
    PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome, DesktopPlaybackInput &input,
                        SkipIntroModel &skipIntro, QWidget *parent = nullptr);

    void render();

    // The buffering overlay's lines ("" while not shown).
    QString bufferingPercentLine() const;
    QString bufferingSpeedLine() const;
    QWidget *bufferingOverlay() const { return m_buffering; }
    QWidget *skipIntroPrompt() const { return m_skipPrompt; }
    QString skipIntroText() const;
    PlaybackChromeButton *skipButton() const { return m_skip; }
    PlaybackChromeButton *keepIntroButton() const { return m_keepIntro; }
    // The resume hint is one button; the start-over hint a text with the "从头开始" button.
    PlaybackChromeButton *resumeHint() const { return m_resumeHint; }
    QWidget *startOverHint() const { return m_startOver; }
    QString startOverText() const;
    PlaybackChromeButton *restartButton() const { return m_restart; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void place();

    PlayNetworkController &m_playback;
    DesktopChromeController &m_chrome;
    SkipIntroModel &m_skipIntro;
    PlaybackGestureTracker *m_gestures;
    QWidget *m_buffering;
    QLabel *m_bufferPercent;
    QLabel *m_bufferSpeed;
    QWidget *m_toast;
    QWidget *m_skipPrompt;
    QLabel *m_skipText;
    PlaybackChromeButton *m_skip;
    PlaybackChromeButton *m_keepIntro;
    PlaybackChromeButton *m_resumeHint;
    QWidget *m_startOver;
    QLabel *m_startOverText;
    PlaybackChromeButton *m_restart;
};

} // namespace tavimo
