/*
 * Stacks the layers of the touch player and keeps them in step with playback. Change signals from
 * the playback page, the chrome, the danmaku, the touch controller and the app state all lead to
 * render(), which reads the state afresh and passes it to the layers. Input flows the other way:
 * the app bar's signals open sheets, and the transport's callbacks call the controllers. Sheets
 * run as coroutines that may outlast this widget, so those that go on after a wait check that it
 * still exists. Geometry depends on whether the bars are shown, so fadeBars() lays out again
 * before it fades.
 */
#include "app/pages/network_playback/touch_playback_chrome.h"

#include "app/pages/network_playback/anime4k_sheet.h"
#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/gesture_toast_layer.h"
#include "app/pages/network_playback/network_danmaku_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/media_versions_controller.h"
#include "app/pages/network_playback/touch_app_bar.h"
#include "app/pages/network_playback/touch_danmaku_sheet.h"
#include "app/pages/network_playback/touch_episode_picker.h"
#include "app/pages/network_playback/touch_gesture_layer.h"
#include "app/pages/network_playback/touch_playback_controller.h"
#include "app/pages/network_playback/track_sheets.h"
#include "app/pages/network_playback/version_sheet.h"
#include "core/guarded_task.h"
#include "player/playback_controls.h"
#include "player/mpv_thumbnail_generator.h"
#include "state/app_state.h"
#include "ui/components/exec_dialog.h"
#include "ui/components/exec_dialog_answer.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>

#include <cmath>

namespace tavimo {

namespace {

using Micros = std::chrono::microseconds;

// Fades a bar in or out; while it is (going) hidden it lets the pointer through.
void fadeTouchChrome(QWidget *w, bool shown)
{
    // The effect and the animation are made on the first call and found again later, so one bar
    // never has two fades running against each other.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        effect->setOpacity(1.0);
        w->setGraphicsEffect(effect);
    }
    auto *animation = w->findChild<QPropertyAnimation *>(u"fade"_qs, Qt::FindDirectChildrenOnly);
    if (!animation) {
        animation = new QPropertyAnimation(effect, "opacity", w);
        animation->setObjectName(u"fade"_qs);
        animation->setDuration(TouchPlaybackChrome::fadeMs);
    }
    // Set before the fade starts, so a bar on its way out no longer catches taps meant for the
    // picture.
    w->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    animation->stop();
    // Starts from the present opacity, so a fade reversed midway does not flicker.
    animation->setStartValue(effect->opacity());
    animation->setEndValue(shown ? 1.0 : 0.0);
    animation->start();
}

} // namespace

TouchPlaybackChrome::TouchPlaybackChrome(TouchPlaybackController &touch, DesktopChromeController &chrome,
                                         DesktopPlaybackInput &input, QWidget *parent)
    : QWidget(parent), m_touch(touch), m_chrome(chrome)
{
    setObjectName(u"touchPlaybackChrome"_qs);
    PlayNetworkController &playback = touch.playback();
    // Read once here; a later change of the setting does not reach the bar and the picker already
    // built.
    const bool blur = playback.appState().settings().enableBlurEffects;
    // Siblings stack in the order they are made, so this order puts the toast above the gestures,
    // the bars above both and the episode picker on top.
    m_gestures = new TouchGestureLayer(chrome, input, this);
    m_toast = new GestureToastLayer(chrome, this);
    m_appBar = new TouchAppBar(touch, blur, this);
    m_transport = new PlaybackControls({}, playback.clock(), this);
    m_transport->setObjectName(u"touchTransport"_qs);
    // Any press on the transport bar keeps the controls up.
    m_transport->installEventFilter(this);
    m_picker = new TouchEpisodePicker(touch, blur, this);

    connect(m_appBar, &TouchAppBar::backRequested, this, &TouchPlaybackChrome::backRequested);
    connect(m_appBar, &TouchAppBar::audioRequested, this, [this] { startGuarded(showAudioTracks()); });
    connect(m_appBar, &TouchAppBar::subtitlesRequested, this, [this] { startGuarded(showSubtitleTracks()); });
    connect(m_appBar, &TouchAppBar::danmakuRequested, this, [this] { startGuarded(showDanmakuSheet()); });
    connect(m_appBar, &TouchAppBar::menuChosen, this, [this](TouchPlaybackController::PlayerMenuAction action) {
        // Each entry starts a coroutine under startGuarded, because a signal handler cannot wait
        // for it.
        switch (action) {
        case TouchPlaybackController::PlayerMenuAction::Anime4k: startGuarded(showAnime4kSheet()); break;
        case TouchPlaybackController::PlayerMenuAction::SwitchCore: startGuarded(m_touch.switchCore()); break;
        case TouchPlaybackController::PlayerMenuAction::SwitchVersion: startGuarded(switchVersion()); break;
        }
    });

    connect(&chrome, &DesktopChromeController::changed, this, &TouchPlaybackChrome::render);
    connect(&playback, &PlayNetworkController::changed, this, &TouchPlaybackChrome::render);
    connect(&playback.danmaku(), &NetworkDanmakuController::changed, this, &TouchPlaybackChrome::render);
    connect(&touch, &TouchPlaybackController::changed, this, &TouchPlaybackChrome::render);
    connect(&playback.appState(), &AppState::changed, this, &TouchPlaybackChrome::render);
    // Brings the layers to the present state, as no signal has come yet.
    render();
}

void TouchPlaybackChrome::addPromptLayer(QWidget *layer)
{
    m_promptLayer = layer;
    // As a child of the gesture layer, the prompts hide along with it, and presses they leave
    // unhandled pass on to the gestures. Changing the parent hides a widget, hence the show() that
    // follows.
    layer->setParent(m_gestures);
    layer->show();
    layoutLayers();
}

bool TouchPlaybackChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_transport && event->type() == QEvent::MouseButtonPress)
        m_chrome.showControls();
    // The press is only observed: the base returns false, so it still reaches the transport bar.
    return QWidget::eventFilter(watched, event);
}

// Places every layer from the present size and m_barsShown. It must run after either changes, and
// after a prompt layer is added.
void TouchPlaybackChrome::layoutLayers()
{
    const QRect area = rect();
    const int appBarHeight = m_barsShown ? TouchAppBar::barHeight : 0;
    m_gestures->setGeometry(area);
    if (m_promptLayer) {
        m_promptLayer->setGeometry(m_gestures->rect());
        // The prompts at the top keep clear of the app bar.
        m_promptLayer->setContentsMargins(0, appBarHeight, 0, 0);
    }
    m_toast->setGeometry(area);
    m_appBar->setGeometry(0, 0, width(), appBarHeight);
    const int transportHeight = m_transport->sizeHint().height();
    // The bar sits at the bottom, inset on three sides. The lower bound keeps its width from going
    // negative when the widget is narrower than both insets.
    m_transport->setGeometry(safeInset, height() - safeInset - transportHeight, std::max(0, width() - 2 * safeInset),
                             transportHeight);
    m_picker->setGeometry(area);
}

void TouchPlaybackChrome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

void TouchPlaybackChrome::paintEvent(QPaintEvent *)
{
    // The brightness veil over the picture and the danmaku.
    if (!m_touch.playback().playerReady())
        return;
    // An opacity of 0.5 gives an alpha of 128; at zero nothing is painted.
    if (const double veil = m_chrome.veilOpacity(); veil > 0) {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(veil * 255))));
    }
}

void TouchPlaybackChrome::fadeBars(bool shown)
{
    // render() calls this on each change signal; without the check every call would start the fade
    // again.
    if (shown == m_barsShown)
        return;
    // Must be set before layoutLayers(), which reads it for the app bar's height and the prompts'
    // top margin.
    m_barsShown = shown;
    // The app bar is 56 px high while shown and takes no height while hidden.
    layoutLayers();
    fadeTouchChrome(m_appBar, shown);
    fadeTouchChrome(m_transport, shown);
}

// Safe to call repeatedly, since it only carries state over to the layers. The app bar and the
// picker are rendered even without a ready player, so the way back stays available.
void TouchPlaybackChrome::render()
{
    PlayNetworkController &playback = m_touch.playback();
    // Without a ready player the area shows the page's spinner or failure text only.
    const bool ready = playback.playerReady();
    m_gestures->setVisible(ready);
    m_toast->setVisible(ready);
    m_transport->setVisible(ready);
    fadeBars(m_chrome.controlsVisible());
    m_appBar->render();
    renderTransport();
    m_picker->render();
    m_toast->update();
    update();
}

// Builds a complete parameter set on each call, so nothing from an earlier state lingers in the
// bar.
void TouchPlaybackChrome::renderTransport()
{
    PlayNetworkController &playback = m_touch.playback();
    const AppSettings &settings = playback.appState().settings();
    const bool ready = playback.playerReady();
    PlaybackControlsParams params;
    params.position = playback.lastPosition();
    params.buffered = playback.bufferedPosition();
    // The player service is asked only when the player is ready; until then the bar gets a zero
    // duration and a paused state.
    params.duration = ready ? playback.playerService().duration() : Micros(0);
    params.isPlaying = ready && playback.playerService().isPlaying();
    params.enabled = m_chrome.chromeEnabled();
    params.rate = m_chrome.rate();
    // The callbacks may be invoked later, so they hold guarded pointers and do nothing once the
    // controller is gone.
    QPointer<TouchPlaybackController> touch(&m_touch);
    params.onRateSelected = [touch](double rate) -> QCoro::Task<> {
        if (touch)
            co_await touch->setRate(rate);
    };
    params.onSeek = [touch](Micros target) -> QCoro::Task<> {
        if (touch)
            co_await touch->seekTo(target);
    };
    params.onPlay = [touch]() -> QCoro::Task<> {
        if (touch)
            co_await touch->play();
    };
    params.onPause = [touch]() -> QCoro::Task<> {
        if (touch)
            co_await touch->pause();
    };
    params.onSeekBackward = [touch]() -> QCoro::Task<> {
        if (touch)
            co_await touch->seekBackward();
    };
    params.onSeekForward = [touch]() -> QCoro::Task<> {
        if (touch)
            co_await touch->seekForward();
    };
    const NetworkDanmakuController &danmaku = playback.danmaku();
    params.heatmap = danmaku.heatmap();
    // The heatmap needs both the switch and some data; an empty one is not shown.
    params.showHeatmap = danmaku.showHeatmap() && !danmaku.heatmap().isEmpty();
    params.seekBackSeconds = settings.seekBackwardSeconds;
    params.seekForwardSeconds = settings.seekForwardSeconds;
    params.showSystemTime = settings.showSystemTimeInControls;
    params.showBattery = settings.showBatteryInControls;
    params.showBufferSpeed = settings.showBufferSpeed;
    params.buffering = playback.buffering();
    params.bufferRate = playback.bufferSpeedRatio();
    params.netSpeed = m_chrome.netSpeed().bytesPerSecond();
    QPointer<DesktopChromeController> chrome(&m_chrome);
    params.onScrubStart = [chrome] {
        if (chrome)
            chrome->onScrubStart();
    };
    params.onScrubEnd = [chrome] {
        if (chrome)
            chrome->onScrubEnd();
    };
    // Without a generator the thumbnail callback stays unset. With one, the guard covers its
    // removal between two calls, and the answer is then empty.
    if (MpvThumbnailGenerator *generator = playback.thumbnailGenerator()) {
        QPointer<MpvThumbnailGenerator> g(generator);
        params.thumbnailAt = [g](Micros at) -> QCoro::Task<std::optional<QByteArray>> {
            if (!g)
                co_return std::nullopt;
            co_return co_await g->getThumbnail(at);
        };
    }
    params.episodeListLabel = u"选集"_qs;
    // The callback is set only while the episode button may be shown.
    if (m_touch.canShowEpisodePickerButton()) {
        params.onEpisodeList = [touch]() -> QCoro::Task<> {
            if (touch)
                co_await touch->toggleEpisodePicker();
        };
    }
    m_transport->setParams(std::move(params));
}

// ---- sheets

QCoro::Task<> TouchPlaybackChrome::showAudioTracks()
{
    auto *sheet = new AudioTracksSheet(m_touch.playback(), this);
    // The sheet deletes itself on closing, so nothing here frees it, and it must not be used after
    // the wait.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    co_await execDialog(sheet);
}

QCoro::Task<> TouchPlaybackChrome::showSubtitleTracks()
{
    auto *sheet = new SubtitleTracksSheet(m_touch.playback(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    co_await execDialog(sheet);
}

QCoro::Task<> TouchPlaybackChrome::showDanmakuSheet()
{
    auto *sheet = new TouchDanmakuSheet(m_touch.playback(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the sheet leaves a running load alone; its result still reaches the page.
    co_await execDialog(sheet);
}

QCoro::Task<> TouchPlaybackChrome::showAnime4kSheet()
{
    QPointer<TouchPlaybackChrome> self(this);
    // Held by a guarded pointer because the sheet goes away by itself when closed.
    QPointer<Anime4kSheet> sheet = new Anime4kSheet(m_touch.playback().anime4kPreset(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<Anime4kPreset> answer = co_await execSheetAnswer(sheet.data());
    // Closing the page also destroys this widget, and m_touch is reached through it, so the check
    // has to come before the next line. An empty answer is passed on for the controller to handle.
    if (!self)
        co_return;
    co_await m_touch.applyAnime4kFromSheet(answer);
}

// Waits three times: for the sources, for the user's answer and for the switch. Without sources it
// ends before a sheet is made.
QCoro::Task<> TouchPlaybackChrome::switchVersion()
{
    QPointer<TouchPlaybackChrome> self(this);
    const std::optional<QJsonArray> sources = co_await m_touch.versionSheetSources();
    if (!self || !sources)
        co_return;
    // Read after the first wait, so the sheet marks the version current at the time it opens.
    const QString current = m_touch.playback().versions().currentSourceId();
    QPointer<VersionSheet> sheet = new VersionSheet(*sources, current, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const std::optional<QString> answer = co_await execSheetAnswer(sheet.data());
    if (!self)
        co_return;
    // The switch gets the same source list the sheet displayed, so the answer is matched against
    // what the user saw.
    QCoro::Task<> switching = m_touch.switchVersionFromSheet(answer, *sources);
    co_await std::move(switching);
}

} // namespace tavimo
