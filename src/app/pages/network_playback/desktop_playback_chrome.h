#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

namespace tavimo {

class AppSlider;
class ChromeFade;
class DesktopChromeController;
class DesktopPlaybackInput;
class NetworkSidePanels;
class PlaybackChromeButton;
class PlaybackGestureTracker;
class RateList;

// The layer over the picture in the desktop layout: the brightness and buffering veils, the
// gesture area, the toast, the top status bar, the control bar with the speed chooser and level
// bars, and the side panel. It renders DesktopChromeController and forwards input to it.
class DesktopPlaybackChrome : public QWidget
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<void()> back;
        std::function<bool()> canGoBack;
        std::function<QString()> title;
    };

    DesktopPlaybackChrome(DesktopChromeController &chrome, DesktopPlaybackInput &input, Hooks hooks,
                          QWidget *parent = nullptr);

    void render();

    QWidget *topBar() const { return m_topBar; }
    QWidget *controlBar() const { return m_controlBar; }
    QWidget *sidePanel() const { return m_sidePanel; }
    NetworkSidePanels *networkPanels() const { return m_networkPanels; }
    QWidget *bufferingSpinner() const { return m_bufferSpinner; }
    QWidget *speedChooser() const { return m_speedChooser; }
    RateList *rateList() const { return m_rateList; }
    AppSlider *seekSlider() const { return m_seekSlider; }
    QString netSpeedText() const;
    // "版本：默认", "版本：点击加载" or "版本：" with the current source's name.
    QString versionTooltipText() const;
    // The side panel's width for a window of that width: 30 %, within 320..420.
    static int sidePanelWidthFor(int windowWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildControlBar();
    QWidget *buildSpeedChooser();
    QWidget *buildSidePanel();
    QWidget *buildAnime4kPanel();
    void layoutOverlays();
    void renderAnime4kRows();

    DesktopChromeController &m_chrome;
    DesktopPlaybackInput &m_input;
    Hooks m_hooks;

    QWidget *m_topBar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_netSpeed = nullptr;
    PlaybackChromeButton *m_back = nullptr;
    QList<PlaybackChromeButton *> m_chips;
    QWidget *m_controlBar = nullptr;
    QLabel *m_positionText = nullptr;
    QLabel *m_durationText = nullptr;
    AppSlider *m_seekSlider = nullptr;
    AppSlider *m_volumeSlider = nullptr;
    AppSlider *m_brightnessSlider = nullptr;
    QList<QWidget *> m_levelRows;
    PlaybackChromeButton *m_rewind = nullptr;
    PlaybackChromeButton *m_playPause = nullptr;
    PlaybackChromeButton *m_forward = nullptr;
    PlaybackChromeButton *m_speedChip = nullptr;
    PlaybackChromeButton *m_fullscreenButton = nullptr;
    PlaybackChromeButton *m_episodesButton = nullptr;
    QWidget *m_speedChooser = nullptr;
    RateList *m_rateList = nullptr;
    QWidget *m_sidePanel = nullptr;
    ChromeFade *m_topBarFade = nullptr;
    ChromeFade *m_controlBarFade = nullptr;
    ChromeFade *m_sidePanelFade = nullptr;
    QLabel *m_sidePanelTitle = nullptr;
    QWidget *m_anime4kPanel = nullptr;
    NetworkSidePanels *m_networkPanels = nullptr;
    QWidget *m_bufferSpinner = nullptr;
    QList<PlaybackChromeButton *> m_anime4kRows;

    PlaybackGestureTracker *m_gestures = nullptr;
};

} // namespace tavimo
