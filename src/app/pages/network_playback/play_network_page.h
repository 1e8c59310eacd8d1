#pragma once

#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/play_network_page_args.h"
#include "app/services/app_route_observer.h"
#include "ui/navigator.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QProgressBar;
class QToolButton;

namespace tavimo {

class AppState;
class CinematicFrame;
class DesktopChromeController;
class DesktopPlaybackChrome;
class DesktopPlaybackInput;
class VideoView;
class SkipIntroModel;
class PlaybackBusySpinner;
class PlaybackVideoLayers;
class TvPlaybackBars;
class TouchPlaybackChrome;
class TouchPlaybackController;
class TvRemoteKeys;

// The network playback page: the picture of the page's own player in the desktop frame. All
// rules live in PlayNetworkController; this view renders it and forwards the user's input.
class PlayNetworkPage : public QWidget, public RouteAware
{
    Q_OBJECT
public:
    PlayNetworkPage(PlayNetworkPageArgs args, AppState &appState, PlayNetworkController::Options options = {},
                    QWidget *parent = nullptr);
    // As above, with the chrome's clock and full-screen switch given (tests).
    PlayNetworkPage(PlayNetworkPageArgs args, AppState &appState, PlayNetworkController::Options options,
                    std::function<QCoro::Task<>(bool)> setFullscreen, QWidget *parent = nullptr);
    ~PlayNetworkPage() override;

    // The desktop layout unless the page is for TV; the touch layout only off desktop platforms.
    enum class Layout { Desktop, Tv, Touch };
    static Layout layoutFor(bool isTv, bool desktopPlatform);
    Layout layout() const { return m_layout; }

    // The entry point of every "play" action: opens a page for the server item on the navigator
    // in the route and completes when the page is popped and its stop report has gone out (at
    // most 5 s more).
    static QCoro::Task<QVariant> open(Navigator &navigator, AppState &appState, PlayNetworkPageArgs args,
                                      PageRoute route = {}, PlayNetworkController::Options options = {});

    PlayNetworkController &controller() { return *m_controller; }
    DesktopChromeController &chrome() { return *m_chrome; }
    DesktopPlaybackInput &input() { return *m_input; }
    SkipIntroModel &skipIntro() { return *m_skipIntro; }
    DesktopPlaybackChrome *chromeView() const { return m_chromeView; }
    VideoView *videoWidget() const { return m_video; }
    // The desktop layout's frame around the video surface; none in the TV and touch layouts.
    CinematicFrame *cinematicFrame() const { return m_frame; }
    // The TV layout's bars and remote keys; only for a page opened with the TV flag.
    TvPlaybackBars *tvBars() const { return m_tvBars; }
    // The touch layout's layers and rules; only for a page in the touch layout.
    TouchPlaybackChrome *touchChrome() const { return m_touchChrome; }
    TouchPlaybackController *touch() const { return m_touch; }
    // The layers over the picture of the TV layout; in the touch layout its prompts and buffering
    // lines only. None in the desktop layout.
    PlaybackVideoLayers *videoLayers() const { return m_layers; }
    TvRemoteKeys *remoteKeys() const { return m_remoteKeys; }
    // "播放失败：" and the error while no player is ready; empty otherwise.
    QString statusText() const;

    void didPushNext() override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The desktop layout's inset, rounded surface under its chrome, or the TV layout's black area
    // filling the page under its layers and bars.
    QWidget *buildVideoArea();
    void render();
    QString desktopTopCenterTitle() const;
    bool editableTextFocused() const;
    // Keys of the page's focus, by layout: the desktop shortcuts in the desktop layout only, the
    // remote's keys in the TV layout and, while they are forced on, in the touch layout.
    bool handleKey(const QKeyEvent &key);
    bool touchRemoteKeysActive() const;
    // The touch layout takes the focus, and holds its controls up, only in remote-key mode.
    void applyTouchRemoteKeys();
    bool eventFilter(QObject *watched, QEvent *event) override;

    PlayNetworkController *m_controller;
    DesktopChromeController *m_chrome;
    DesktopPlaybackInput *m_input;
    SkipIntroModel *m_skipIntro;
    DesktopPlaybackChrome *m_chromeView = nullptr;
    QPointer<Navigator> m_navigator;
    // What the navigator holds for this page: the page itself or the route around it.
    PageRoute m_pageRoute;
    PlayNetworkController::Options m_options;
    VideoView *m_video = nullptr;
    CinematicFrame *m_frame = nullptr;
    PlaybackBusySpinner *m_spinner = nullptr;
    QProgressBar *m_loadingBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    bool m_subscribed = false;
    TvPlaybackBars *m_tvBars = nullptr;
    Layout m_layout = Layout::Desktop;
    TouchPlaybackController *m_touch = nullptr;
    TouchPlaybackChrome *m_touchChrome = nullptr;
    PlaybackVideoLayers *m_layers = nullptr;
    TvRemoteKeys *m_remoteKeys = nullptr;
};

} // namespace tavimo
