#pragma once

#include "app/pages/local_playback/player_screen_controller.h"
#include "app/services/app_route_observer.h"
#include "state/local_playback_handoff.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace tavimo {

class AppState;
class ChromeFade;
class CinematicFrame;
class DanmakuStage;
class ShadowUnderlay;
class PluginSlotArea;
class DesktopTransportBar;
class LocalGestureLayer;
class LocalScreenInput;
class LocalSidePanel;
class LocalSidePanelBody;
class LocalTopStatusBar;
class LocalPickerCard;
class VideoView;
class Navigator;
class PlaybackControls;

// The local playback screen: the desktop cinematic layout (fullScreen false; the "Local" tabs
// and the server page's local entry) or the phone layout (fullScreen true; the WebDAV browser's
// hand-off). All rules live in PlayerScreenController and its parts; this view renders them and
// forwards input, handing each piece of its chrome only the parts it uses.
class PlayerScreen : public QWidget, public RouteAware
{
    Q_OBJECT
public:
    PlayerScreen(AppState &appState, bool fullScreen, PlayerScreenController::Options options = {},
                 QWidget *parent = nullptr);
    ~PlayerScreen() override;

    // The WebDAV browser's hand-off: parks the playlist in the application state and pushes the
    // screen in the phone layout, which takes it and plays the chosen entry. Completes when the
    // screen is popped.
    static QCoro::Task<QVariant> openHandoff(Navigator &navigator, AppState &appState, LocalPlaybackHandoff handoff,
                                             PlayerScreenController::Options options = {});
    // The pickers of this platform: the file and folder dialogs.
    static PlayerScreenController::Pickers dialogPickers(QWidget *context);

    PlayerScreenController &controller() { return *m_controller; }
    VideoView *videoWidget() const { return m_video; }
    LocalPickerCard *pickerCard() const { return m_picker; }
    DesktopTransportBar *transportBar() const { return m_transport; }
    PlaybackControls *phoneControls() const { return m_phoneControls; }
    QWidget *topBar() const;
    QWidget *topBarRegion() const { return m_topRegion; }
    QWidget *bottomBarRegion() const { return m_bottomRegion; }
    QWidget *sidePanel() const;
    QWidget *videoSurface() const { return m_surface; }
    CinematicFrame *cinematicFrame() const { return m_frame; }
    // The fades of the cinematic layout's top bar, side panel and transport bar, and the side
    // panel's slide (0 out of sight .. 1 in place); none in the phone layout.
    ChromeFade *topBarFade() const { return m_topFade; }
    ChromeFade *sidePanelFade() const;
    ChromeFade *transportFade() const { return m_transportFade; }
    const QVariantAnimation *sidePanelSlide() const;
    // The fades of the phone layout's app bar and transport controls; none in the cinematic one.
    QWidget *appBar() const { return m_appBar; }
    ChromeFade *appBarFade() const { return m_appBarFade; }
    ChromeFade *phoneControlsFade() const { return m_phoneControlsFade; }
    // The text shown instead of the picture: the error, or the phone layout's prompt; empty
    // while the picture or the desktop picker shows.
    QString statusText() const;
    QString titleText() const;
    QString speedChipText() const;
    QToolButton *chip(const QString &label) const;
    QToolButton *appBarAction(const QString &tooltip) const;
    QLabel *overlayChip() const { return m_overlay; }
    LocalScreenInput &input() { return *m_input; }
    LocalGestureLayer *gestureLayer() const { return m_gestures; }
    DanmakuStage *danmakuStage() const { return m_stage; }
    LocalSidePanelBody *sidePanelBody() const;

    void didPushNext() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void buildDesktop();
    void buildPhone();
    void buildSurfaceLayers();
    // The back button of either layout's bar: it leaves the screen.
    void goBack();
    void relayout();
    void render();
    void renderDesktop();
    void renderPhone();
    void showPlaylistSheet();
    void attachRoute();

    PlayerScreenController *m_controller;
    LocalScreenInput *m_input = nullptr;
    LocalGestureLayer *m_gestures = nullptr;
    DanmakuStage *m_stage = nullptr;
    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_route;
    CinematicFrame *m_frame = nullptr;
    QWidget *m_surface = nullptr;
    VideoView *m_video = nullptr;
    QWidget *m_dim = nullptr;
    QWidget *m_bufferingLayer = nullptr;
    QLabel *m_bufferingText = nullptr;
    LocalPickerCard *m_picker = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_overlay = nullptr;
    QWidget *m_topRegion = nullptr;
    LocalTopStatusBar *m_topBar = nullptr;
    ShadowUnderlay *m_topShadow = nullptr;
    QToolButton *m_backButton = nullptr;
    QLabel *m_title = nullptr;
    LocalSidePanel *m_sidePanel = nullptr;
    ChromeFade *m_topFade = nullptr;
    ChromeFade *m_transportFade = nullptr;
    QWidget *m_bottomRegion = nullptr;
    DesktopTransportBar *m_transport = nullptr;
    QWidget *m_appBar = nullptr;
    QList<QToolButton *> m_appBarActions;
    PluginSlotArea *m_pluginSlot = nullptr;
    QString m_pluginSlotFile;
    PlaybackControls *m_phoneControls = nullptr;
    ChromeFade *m_appBarFade = nullptr;
    ChromeFade *m_phoneControlsFade = nullptr;
};

} // namespace tavimo
