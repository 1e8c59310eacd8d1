/*
 * Builds the local playback screen in a phone or a desktop layout and keeps it in step with a
 * PlayerScreenController. The controller's changed signal runs render(), which copies the state
 * into the widgets and ends in relayout(), which places them. User actions go the other way,
 * through the gesture layer, the bars and the side panel into the controller's parts. The video
 * view is made at the first open file and must let go of the player's output before the player is
 * released or disposed of.
 */
#include "app/pages/local_playback/player_screen.h"

#include "app/dialogs/danmaku_manual_search_dialog.h"
#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/local_playback/local_chrome_plate.h"
#include "app/pages/local_playback/local_gesture_layer.h"
#include "app/pages/local_playback/local_phone_controls.h"
#include "app/pages/local_playback/local_phone_sheets.h"
#include "app/pages/local_playback/local_picker_card.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_remote_focus.h"
#include "app/pages/local_playback/local_screen_input.h"
#include "app/pages/local_playback/local_side_panel.h"
#include "app/pages/local_playback/local_surface_layers.h"
#include "app/pages/local_playback/local_top_status_bar.h"
#include "app/pages/local_playback/local_video_files.h"
#include "app/pages/playback_chrome/chrome_focus_guard.h"
#include "app/pages/playback_chrome/cinematic_frame.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "core/guarded_task.h"
#include "player/danmaku/danmaku_stage.h"
#include "player/format_bytes_per_second.h"
#include "player/mpv_video_controller.h"
#include "player/playback_controls.h"
#include "player/video_view.h"
#include "state/app_state.h"
#include "ui/color/color_scheme.h"
#include "ui/components/chrome_fade.h"
#include "ui/components/material_icons.h"
#include "ui/components/shadow_underlay.h"
#include "ui/components/snack_bar.h"
#include "ui/components/style_colors.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;
using Panel = PlayerScreenController::SidePanel;

constexpr int topBarHeight = 44;
constexpr double topBarRadius = 18;
constexpr int appBarHeight = 56;
constexpr std::chrono::milliseconds topBarFadeTime{180};
constexpr std::chrono::milliseconds transportFadeTime{200};
constexpr QStringView desktopFailurePrefix = u"Playback failed: ";
constexpr QStringView phoneFailurePrefix = u"播放失败：";
constexpr QStringView phonePrompt = u"选择一个视频播放";

// The icon font's name of the gesture overlay's icon.
QStringView overlayIconName(PlayerScreenController::OverlayIcon icon)
{
    using Icon = PlayerScreenController::OverlayIcon;
    // There is no default case, so a compiler can warn when a new icon is not handled. Info leaves
    // the switch and shares the final return with values outside the enum.
    switch (icon) {
    case Icon::Volume: return u"volume_up";
    case Icon::VolumeMuted: return u"volume_off";
    case Icon::Brightness: return u"brightness_6";
    case Icon::Rewind: return u"fast_rewind";
    case Icon::Forward: return u"fast_forward";
    case Icon::Play: return u"play_arrow";
    case Icon::Pause: return u"pause";
    case Icon::Speed: return u"speed";
    case Icon::Seek: return u"swap_horiz";
    case Icon::Info: break;
    }
    return u"info";
}

// The top bar's soft shadow: dark enough under its middle that white text over a white
// picture keeps well over 4.5:1.
BoxShadow topBarShadow(const AppTheme &theme)
{
    QColor ink = shadowColorOf(theme);
    ink.setAlphaF(0.72);
    return BoxShadow{ink, QPointF(0, 2), 22, 4};
}

} // namespace

PlayerScreen::PlayerScreen(AppState &appState, bool fullScreen, PlayerScreenController::Options options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"playerScreen"_qs);
    // The dialogs replace the whole set just when all three video pickers are missing; one of them
    // is enough to keep the caller's set.
    if (!options.pickers.pickVideo && !options.pickers.pickFolder && !options.pickers.pickVideos)
        options.pickers = dialogPickers(this);
    // The comment file and subtitle pickers are filled in one by one, so one given by the caller
    // stays.
    if (!options.pickers.pickDanmakuXml || !options.pickers.pickSubtitle) {
        const PlayerScreenController::Pickers dialogs = dialogPickers(this);
        if (!options.pickers.pickDanmakuXml)
            options.pickers.pickDanmakuXml = dialogs.pickDanmakuXml;
        if (!options.pickers.pickSubtitle)
            options.pickers.pickSubtitle = dialogs.pickSubtitle;
    }
    if (!options.danmakuSearchDialog) {
        // The function is stored in the controller's options and may be called when the screen is
        // already going away. The guarded pointer then gives "no choice" in place of a dialog on a
        // dead parent.
        QPointer<QWidget> context(this);
        options.danmakuSearchDialog = [context](QStringList urls, QString keyword)
            -> QCoro::Task<std::optional<DandanplaySearchCandidate>> {
            if (!context)
                co_return std::nullopt;
            QCoro::Task<std::optional<DandanplaySearchCandidate>> showing =
                showDanmakuManualSearchDialog(context, std::move(urls), std::move(keyword));
            co_return co_await std::move(showing);
        };
    }
    // The controller comes first: the input object and the widgets built below are handed its
    // state, chrome and transport.
    m_controller = new PlayerScreenController(appState, fullScreen, std::move(options), this);
    m_input = new LocalScreenInput(m_controller->state(), m_controller->chrome(), m_controller->transport(), this);
    connect(m_controller, &PlayerScreenController::openFinished, m_input, &LocalScreenInput::clearPlayPauseKeyHeld);
    setFocusPolicy(fullScreen ? Qt::NoFocus : Qt::StrongFocus);
    // The input object must exist by now, since the gesture layer made with the layout receives a
    // reference to it. The remote focus helper comes after the layout because it takes the phone
    // controls.
    if (fullScreen)
        buildPhone();
    else
        buildDesktop();
    new LocalRemoteFocus(this, m_controller->state(), m_controller->chrome(), m_phoneControls);

    connect(m_controller, &PlayerScreenController::changed, this, &PlayerScreen::render);
    connect(m_controller, &PlayerScreenController::playerReleasing, this, [this] {
        // The picture lets go of the player's output before the player goes.
        if (m_video)
            m_video->setController(nullptr);
    });
    connect(m_controller, &PlayerScreenController::snackBar, this,
            [this](const QString &text, std::chrono::milliseconds) { SnackBar::show(this, text); });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_controller, &PlayerScreenController::appLifecycleChanged);
    // Set up after the signals are connected, so that a change, message or release it causes
    // reaches the screen. The render() after it gives the first picture even if nothing was
    // signalled.
    m_controller->setUp();
    render();
}

PlayerScreen::~PlayerScreen()
{
    // The observer holds a plain pointer to this screen, so a subscription must not outlive it.
    // m_route is set exactly when attachRoute() has subscribed.
    if (m_route)
        AppRouteObserver::instance().unsubscribe(this);
    // The same order as on playerReleasing: first the view drops the output, then the controller
    // is disposed of. The child widgets still exist here, as QWidget deletes them after this body.
    if (m_video)
        m_video->setController(nullptr);
    // The input object refers to the controller's parts, so it is shut down before them.
    m_input->dispose();
    m_controller->dispose();
}

QCoro::Task<QVariant> PlayerScreen::openHandoff(Navigator &navigator, AppState &appState, LocalPlaybackHandoff handoff,
                                                PlayerScreenController::Options options)
{
    // Stored before the screen is built, because the constructor already runs the controller's
    // setUp() and the handoff has to be in place by then.
    appState.pendingLocalPlaybackHandoff = std::move(handoff);
    auto *screen = new PlayerScreen(appState, true, std::move(options));
    // Set by hand so that goBack() has its navigator from the start; attachRoute() looks for one
    // just when this is empty.
    screen->m_navigator = &navigator;
    QCoro::Task<QVariant> pushing = navigator.open(screen);
    QVariant result = co_await std::move(pushing);
    co_return result;
}

// ---- desktop cinematic layout

void PlayerScreen::buildDesktop()
{
    // The callback shows the controls only while the state is ready, so an empty screen does not
    // react with its bars.
    m_surface = new LocalVideoSurface(
        [this] {
            if (m_controller->state().ready())
                m_controller->chrome().showControls();
        },
        this);
    m_surface->setObjectName(u"desktopVideoSurface"_qs);
    // No video yet: render() hands the view to the frame when the first file opens.
    m_frame = new CinematicFrame(m_surface, nullptr, this);
    // These layers come before the picker, bars and panel. Sibling widgets stack in creation
    // order, so the chrome made later lies above the gesture layer and gets its own clicks.
    buildSurfaceLayers();

    m_picker = new LocalPickerCard(m_controller->playlist(), m_surface);
    m_status = new QLabel(m_surface);
    m_status->setObjectName(u"playbackStatus"_qs);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);

    m_topRegion = new LocalHoverRegion([this](bool h) { m_controller->chrome().setDesktopBarHover(h, true); },
                                  [this] { m_controller->chrome().showControls(false); }, m_surface);
    m_topRegion->setObjectName(u"desktopTopRegion"_qs);
    m_topBar = new LocalTopStatusBar(m_topRegion);
    // No plate: only the bar's soft dark shadow shows, under the white texts and glyphs, so that
    // they stay readable over any picture.
    m_topShadow = new ShadowUnderlay(m_topBar, m_surface);
    m_topShadow->setHostCornerRadius(CinematicFrame::radius);
    connect(m_topBar, &LocalTopStatusBar::backClicked, this, &PlayerScreen::goBack);
    connect(m_topBar, &LocalTopStatusBar::panelClicked, this,
            [this](Panel panel) { m_controller->chrome().toggleDesktopPanel(panel); });
    PlayerScreenController &c = *m_controller;
    m_sidePanel = new LocalSidePanel(c.state(), c.playlist(), c.panels(), c.danmaku(), m_surface);
    // The close button toggles whichever panel is open at that moment, so it takes the same path
    // as the top bar's panel buttons.
    connect(m_sidePanel, &LocalSidePanel::closeClicked, this,
            [this] { m_controller->chrome().toggleDesktopPanel(m_controller->chrome().desktopPanel()); });
    m_bottomRegion = new LocalHoverRegion([this](bool h) { m_controller->chrome().setDesktopBarHover(h, false); },
                                     [this] { m_controller->chrome().showControls(false); }, m_surface);
    m_bottomRegion->setObjectName(u"desktopBottomRegion"_qs);
    m_transport = new DesktopTransportBar(c.state(), c.transport(), c.chrome(), c.playlist(), c.danmaku(), m_bottomRegion);
    m_transport->setCornerRadius(CinematicFrame::radius);
    for (QWidget *chrome : {m_topRegion, static_cast<QWidget *>(m_sidePanel), m_bottomRegion})
        ChromeFocusGuard::install(chrome);
    // The overlay was made with the surface layers and would otherwise lie under the picker, the
    // bars and the panel.
    m_overlay->raise();

    m_topFade = new ChromeFade(m_topBar, topBarFadeTime);
    // The shadow is a separate widget beside the bar, so it has to be tied to the bar's fade or it
    // would stay behind alone.
    m_topFade->addCompanion(m_topShadow);
    m_transportFade = new ChromeFade(m_transport, transportFadeTime);
}

void PlayerScreen::buildSurfaceLayers()
{
    // Creation order is the stacking order, bottom to top: dimming, comments, buffering, gestures,
    // overlay. The video view joins later and is put under the dimming layer.
    m_dim = new LocalShadeLayer(m_surface);
    m_stage = new DanmakuStage(m_surface);
    m_stage->setObjectName(u"danmakuStage"_qs);
    m_stage->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The comment controller works on the stage's own state through this pointer, so the stage has
    // to exist before comments are driven.
    m_controller->danmaku().setStage(&m_stage->state());
    auto *buffering = new LocalShadeLayer(m_surface);
    // This shade is fixed, unlike the dimming layer's, which render() derives from the brightness.
    buffering->opacity = 0.54;
    m_bufferingLayer = buffering;
    auto *bufferingColumn = new QVBoxLayout(m_bufferingLayer);
    bufferingColumn->setAlignment(Qt::AlignCenter);
    auto *spinner = new QLabel(m_bufferingLayer);
    LocalChromePlate::whiteOnPicture(spinner);
    MaterialIcons::set(spinner, u"hourglass_empty", MaterialIcons::large);
    m_bufferingText = new QLabel(m_bufferingLayer);
    m_bufferingText->setObjectName(u"bufferingSpeed"_qs);
    m_bufferingText->setAlignment(Qt::AlignCenter);
    LocalChromePlate::whiteOnPicture(m_bufferingText);
    bufferingColumn->addWidget(spinner);
    bufferingColumn->addSpacing(12);
    bufferingColumn->addWidget(m_bufferingText);
    m_bufferingLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gestures = new LocalGestureLayer(*m_input, m_surface);

    m_overlay = new QLabel(m_surface);
    m_overlay->setObjectName(u"gestureOverlay"_qs);
    // The overlay lies above the gesture layer; without this a press on the label would not reach
    // the gestures.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setStyleSheet(u"QLabel{color:white;background:rgba(0,0,0,138);border-radius:12px;padding:8px 14px;font-size:13px;}"_qs);
}

void PlayerScreen::goBack()
{
    // Without a navigator, for example when the screen is not inside a route, going back does
    // nothing.
    if (m_navigator)
        m_navigator->maybePop();
}

// ---- geometry and rendering

void PlayerScreen::relayout()
{
    const PlayerScreenController &c = *m_controller;
    const QRect page = rect();
    QRect surface;
    if (!c.state().fullScreen()) {
        // The frame needs its size and full-screen state before it is asked for the surface
        // rectangle, which depends on them.
        m_frame->setGeometry(page);
        m_frame->setFullscreen(c.chrome().desktopFullscreen());
        surface = m_frame->surfaceRect();
        // The corner radius is read back from the surface, so the transport bar and the top shadow
        // follow the shape the surface has now.
        const double radius = m_surface->property("cornerRadius").toDouble();
        m_transport->setCornerRadius(radius);
        m_topShadow->setHostCornerRadius(radius);
    } else {
        surface = page;
    }
    m_surface->setGeometry(surface);
    // The layers are children of the surface, so they are placed from its own corner and not in
    // page coordinates.
    const QRect inner(QPoint(0, 0), surface.size());
    if (m_video)
        m_video->setGeometry(inner);
    m_dim->setGeometry(inner);
    m_stage->setGeometry(inner);
    m_gestures->setGeometry(inner);
    m_bufferingLayer->setGeometry(inner);
    m_status->setGeometry(inner.adjusted(24, 0, -24, 0));
    // The text may have changed since the last pass, so the label takes its new size before it is
    // centred.
    m_overlay->adjustSize();
    m_overlay->move(inner.center() - QPoint(m_overlay->width() / 2, m_overlay->height() / 2));

    if (!c.state().fullScreen()) {
        // The card keeps at least 24 px free on the left and right, and 12 px above and below: a
        // surface 400 px wide allows at most 352 px.
        const int pickerWidth = std::min(LocalPickerCard::maxCardWidth, inner.width() - 48);
        const int pickerHeight = std::min(m_picker->sizeHint().height(), inner.height() - 24);
        m_picker->setGeometry(inner.center().x() - pickerWidth / 2, inner.center().y() - pickerHeight / 2,
                              pickerWidth, pickerHeight);
        // The hover region is 68 px high (44 + 24). The bar inside it starts at 12 and is 48 high,
        // ending at 60, so the region reaches 8 px past the bar.
        m_topRegion->setGeometry(0, 0, inner.width(), topBarHeight + 24);
        m_topBar->setGeometry(12, 12, inner.width() - 24, topBarHeight + 4);
        m_topBar->fitChipRow();
        m_sidePanel->place(c.chrome().desktopFullscreen());
        const int transportHeight = m_transport->sizeHint().height();
        m_bottomRegion->setGeometry(0, inner.height() - transportHeight, inner.width(), transportHeight);
        // Relative to the bottom region, its parent, which was just given the same size.
        m_transport->setGeometry(0, 0, inner.width(), transportHeight);
        // The shadow colour comes from the theme on each layout pass, so a theme change shows at
        // the next one. follow() comes after the bar has its final place.
        m_topShadow->setShadows({topBarShadow(ThemeScope::of(this))}, topBarRadius);
        m_topShadow->follow();
    } else {
        // The body lies behind the bar, which keeps its height while it fades out.
        m_appBar->setGeometry(0, 0, page.width(), appBarHeight);
        // The controls take the height they ask for and sit on the bottom edge of the page.
        const int controlsHeight = m_phoneControls->sizeHint().height();
        m_phoneControls->setGeometry(0, page.height() - controlsHeight, page.width(), controlsHeight);
    }
}

QString PlayerScreen::statusText() const
{
    const PlayerScreenController &c = *m_controller;
    // An open player leaves the picture free of text, even if an error is still stored. Next comes
    // the error, and the phone layout alone has a prompt; on the desktop the picker card fills
    // that place.
    if (c.state().playerOpen())
        return {};
    if (c.state().error())
        return (c.state().fullScreen() ? phoneFailurePrefix : desktopFailurePrefix) + *c.state().error();
    return c.state().fullScreen() ? phonePrompt.toString() : QString();
}

QString PlayerScreen::titleText() const
{
    // The top bar belongs to the desktop layout; without it the title label is used, and with
    // neither the text is empty.
    if (m_topBar)
        return m_topBar->titleText();
    return m_title ? m_title->text() : QString();
}

QString PlayerScreen::speedChipText() const
{
    return m_topBar ? m_topBar->speedChipText() : QString();
}

QToolButton *PlayerScreen::chip(const QString &label) const
{
    return m_topBar ? m_topBar->chip(label) : nullptr;
}

QWidget *PlayerScreen::topBar() const
{
    return m_topBar;
}

QWidget *PlayerScreen::sidePanel() const
{
    return m_sidePanel;
}

ChromeFade *PlayerScreen::sidePanelFade() const
{
    return m_sidePanel ? m_sidePanel->fade() : nullptr;
}

const QVariantAnimation *PlayerScreen::sidePanelSlide() const
{
    return m_sidePanel ? m_sidePanel->slide() : nullptr;
}

LocalSidePanelBody *PlayerScreen::sidePanelBody() const
{
    return m_sidePanel ? m_sidePanel->body() : nullptr;
}

QToolButton *PlayerScreen::appBarAction(const QString &tooltip) const
{
    // Actions are told apart by their tooltip, so the first one with that exact text is returned,
    // and null when there is none.
    for (QToolButton *a : m_appBarActions)
        if (a->toolTip() == tooltip)
            return a;
    return nullptr;
}

void PlayerScreen::render()
{
    PlayerScreenController &c = *m_controller;
    // The slot's map changes with the file playing; other repaints keep it.
    if (m_pluginSlot && c.playlist().title() != m_pluginSlotFile) {
        m_pluginSlotFile = c.playlist().title();
        m_pluginSlot->setParams(QJsonObject::fromVariantMap(c.appBarSlotParams()));
    }
    const bool open = c.state().playerOpen();
    // Null while no player is open, which makes the comparison below detach the view from an
    // output that is gone.
    MpvVideoController *output = open ? c.state().playerService().controller() : nullptr;
    // The view is made when the first file opens.
    if (open && !m_video) {
        m_video = new VideoView(m_surface);
        m_video->setObjectName(u"localVideo"_qs);
        // Made later than the other layers, the view would cover them all, so it goes under the
        // lowest one. A child added to a visible parent also stays hidden until shown.
        m_video->stackUnder(m_dim);
        m_video->show();
        if (m_frame)
            m_frame->setVideo(m_video);
    }
    if (m_video) {
        // render() runs on every change signal, so the output is set just when it differs. This is
        // also how a view detached by didPushNext() gets its output back.
        if (m_video->controller() != output)
            m_video->setController(output);
        m_video->setVisible(open);
    }

    auto *dim = static_cast<LocalShadeLayer *>(m_dim);
    // Lower brightness is imitated by a darker shade: 0.7 gives an opacity of 0.3, while 0.1 would
    // give 0.9 and is held at 0.8, so the picture never goes fully black.
    dim->opacity = std::clamp(1.0 - c.chrome().brightness(), 0.0, 0.8);
    // The margin under 1.0 absorbs rounding, so an invisible layer is not kept over the video at
    // full brightness.
    m_dim->setVisible(open && c.chrome().brightness() < 0.999);
    m_dim->update();
    m_bufferingLayer->setVisible(open && c.state().buffering());
    // The speed is shown when the setting asks for it and the source is on the network; the
    // spinner appears for local files too.
    m_bufferingText->setVisible(c.transport().showBufferSpeed() && c.state().isNetworkSource());
    const QString status = statusText();
    m_status->setVisible(!status.isEmpty());
    m_status->setText(status);
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText,
                           c.state().error() ? QColor(0xff, 0x6b, 0x6b) : QColor(255, 255, 255, 220));
    m_status->setPalette(statusPalette);

    m_stage->setVisible(open);
    m_stage->setParams(c.danmaku().stageParams(c.state().currentRate()));
    m_gestures->setVisible(open);

    // The optional text alone decides whether the overlay shows; the chrome clears it to hide the
    // label.
    m_overlay->setVisible(c.chrome().gestureOverlayText().has_value());
    // The label holds rich text, so the message is escaped or a "<" in it would be read as a tag.
    // The icon is a name drawn in the icon font. Passing the three values in one arg() call keeps
    // a "%1" inside the message from being replaced.
    if (c.chrome().gestureOverlayText())
        m_overlay->setText(u"<span style=\"font-family:'%1'\">%2</span>&nbsp;&nbsp;%3"_qs.arg(
            QString(MaterialIcons::family), overlayIconName(c.chrome().gestureOverlayIcon()).toString(),
            c.chrome().gestureOverlayText()->toHtmlEscaped()));

    if (c.state().fullScreen())
        renderPhone();
    else
        renderDesktop();
    // Placed last, since the texts and visibility set above change the size hints that relayout()
    // reads.
    relayout();
}

void PlayerScreen::renderDesktop()
{
    PlayerScreenController &c = *m_controller;
    const LocalPlayerState &state = c.state();
    const LocalPlaylist &playlist = c.playlist();
    const LocalScreenChrome &chrome = c.chrome();
    const bool open = state.playerOpen();
    // The picker and the error text share the middle of the surface, so an error hides the picker.
    m_picker->setVisible(!open && !state.error());
    m_picker->render();

    // The playing file's episode label and parsed title; the screen's title without a file.
    LocalTopStatusBar::Shown bar;
    bar.title = playlist.title().trimmed();
    // The index can be negative or past the end of the list when nothing is playing, and the
    // playlist's own title stays in that case.
    if (playlist.currentIndex() >= 0 && playlist.currentIndex() < playlist.files().size()) {
        const DesktopEpisodeInfo info = playlist.desktopEpisodeInfoForIndex(playlist.currentIndex());
        bar.title = QString(info.label + u' ' + info.title).trimmed();
    }
    // Back is offered only with another page below this one, as there is nothing to return to from
    // the first.
    bar.backEnabled = m_navigator && m_navigator->depth() > 1;
    bar.netSpeedBytesPerSecond = state.netSpeedBytesPerSecond();
    bar.hasFiles = !playlist.files().isEmpty();
    bar.playerOpen = open;
    bar.panel = chrome.desktopPanel();
    bar.anime4kOn = state.anime4kPreset() != Anime4kPreset::Off;
    m_topBar->render(bar);
    // Both fades follow the same flag, so the bars come and go together, each in its own time.
    m_topFade->setShown(chrome.controlsVisible());
    m_transportFade->setShown(chrome.controlsVisible());
    m_transport->render();
    // Closing, the panel keeps the last title and body while it slides and fades away.
    m_sidePanel->render(chrome.desktopPanel());
    // Until a speed has been measured, a dash placeholder stands in for the number.
    m_bufferingText->setText(u"Network: "_qs + (state.netSpeedBytesPerSecond()
                                                     ? formatBytesPerSecond(*state.netSpeedBytesPerSecond())
                                                     : u"--"_qs));
    // Raising in this order fixes the stack on every render: the panel covers both bars, and the
    // gesture overlay stays above everything.
    m_topRegion->raise();
    m_bottomRegion->raise();
    m_sidePanel->raise();
    m_overlay->raise();
    update();
}

void PlayerScreen::attachRoute()
{
    QWidget *route = enclosingRoute(this);
    // A navigator set by openHandoff() is kept; otherwise the route's parent is taken, and the
    // cast gives null if it is not a Navigator.
    if (route && !m_navigator)
        m_navigator = qobject_cast<Navigator *>(route->parentWidget());
    // Makes repeated calls harmless: the same route is not subscribed twice.
    if (!route || route == m_route)
        return;
    // The old subscription ends before the new one starts, so the screen is told about one route
    // at a time.
    if (m_route)
        AppRouteObserver::instance().unsubscribe(this);
    m_route = route;
    AppRouteObserver::instance().subscribe(this, route);
}

void PlayerScreen::didPushNext()
{
    // The view lets go of the output before the controller reacts to the page on top, as the
    // controller may release the player.
    if (m_video)
        m_video->setController(nullptr);
    m_controller->didPushNext();
}

} // namespace tavimo
