#pragma once

#include <QCoroTask>
#include <QWidget>

namespace tavimo {

class DesktopChromeController;
class DesktopPlaybackInput;
class PlaybackControls;
class TouchAppBar;
class TouchEpisodePicker;
class TouchGestureLayer;
class TouchPlaybackController;

// The touch layout's layers over the picture, back to front: the brightness veil, the gesture
// layer, the video-area prompts (added with addPromptLayer), the gesture toast, the app bar at
// the top and the transport bar at the bottom (both shown with the controls, fading over
// 200 ms), and the episode picker over everything. It opens the sheets of the app bar.
class TouchPlaybackChrome : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fadeMs = 200;
    static constexpr int safeInset = 12;

    TouchPlaybackChrome(TouchPlaybackController &touch, DesktopChromeController &chrome, DesktopPlaybackInput &input,
                        QWidget *parent = nullptr);

    // The layer of the video-area prompts (skip intro, resume and start-over hints, buffering):
    // it fills the area above the gesture layer and under the toast and the bars, with a top
    // margin of the app bar's height. It becomes a child of the gesture layer, so the presses
    // it leaves (outside its own controls) go on to the gestures.
    void addPromptLayer(QWidget *layer);

    void render();
    TouchAppBar *appBar() const { return m_appBar; }
    PlaybackControls *transport() const { return m_transport; }
    TouchGestureLayer *gestureLayer() const { return m_gestures; }
    TouchEpisodePicker *episodePicker() const { return m_picker; }

    // The sheets the app bar opens; each completes when its sheet has closed and its choice
    // has been acted on.
    QCoro::Task<> showAudioTracks();
    QCoro::Task<> showSubtitleTracks();
    QCoro::Task<> showDanmakuSheet();
    QCoro::Task<> showAnime4kSheet();
    QCoro::Task<> switchVersion();

signals:
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutLayers();
    void renderTransport();
    void fadeBars(bool shown);

    TouchPlaybackController &m_touch;
    DesktopChromeController &m_chrome;
    TouchGestureLayer *m_gestures;
    QWidget *m_promptLayer = nullptr;
    // Paints the toast over the prompts.
    QWidget *m_toast;
    TouchAppBar *m_appBar;
    PlaybackControls *m_transport;
    TouchEpisodePicker *m_picker;
    bool m_barsShown = true;
};

} // namespace tavimo
