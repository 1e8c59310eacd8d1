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
// and the toast. The prompts keep inside the contents rect, so a bar over the top can push them
// down with a top margin.
class PlaybackVideoLayers : public QWidget
{
    Q_OBJECT
public:
    // Every layer, for a layout that has none of its own (TV).
    PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome, DesktopPlaybackInput &input,
                        SkipIntroModel &skipIntro, QWidget *parent = nullptr);
    // The buffering overlay and the prompts only, for a layout with its own veil, gesture layer and
    // toast (touch): the presses that the prompts' buttons do not take go on to the parent.
    PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome, SkipIntroModel &skipIntro,
                        QWidget *parent = nullptr);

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
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // Without input there are no gestures and no toast.
    PlaybackVideoLayers(PlayNetworkController &playback, DesktopChromeController &chrome, DesktopPlaybackInput *input,
                        SkipIntroModel &skipIntro, QWidget *parent);
    void place();

    PlayNetworkController &m_playback;
    DesktopChromeController &m_chrome;
    SkipIntroModel &m_skipIntro;
    // Both none with the prompts only.
    PlaybackGestureTracker *m_gestures = nullptr;
    QWidget *m_toast = nullptr;
    QWidget *m_buffering;
    QLabel *m_bufferPercent;
    QLabel *m_bufferSpeed;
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
