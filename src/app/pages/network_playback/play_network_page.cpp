/*
 * Builds the playback page in one of three layouts, desktop, TV or touch, and keeps its widgets in
 * step with the controller, which holds the playback state. Each change signal leads to render(),
 * which binds the video view to the current player output and refreshes status, loading bar and
 * controls; keys pass through handleKey() to the layout's own handler. open() pushes a page, and
 * once it is popped starts the shutdown and waits for the stop report before returning. Wherever
 * the page shuts down, the view releases the output before the controller is disposed of.
 */
#include "app/pages/network_playback/play_network_page.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_playback_reports.h"

#include "app/pages/playback_chrome/cinematic_frame.h"
#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_playback_chrome.h"
#include "app/pages/network_playback/network_danmaku_stage_view.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/pages/network_playback/playback_video_layers.h"
#include "app/pages/network_playback/skip_intro_model.h"
#include "app/pages/network_playback/touch_playback_chrome.h"
#include "app/pages/network_playback/touch_playback_controller.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "app/pages/network_playback/tv_playback_bars.h"
#include "app/pages/network_playback/tv_remote_keys.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "player/mpv_video_controller.h"
#include "player/playback_controls.h"
#include "player/video_view.h"
#include "ui/app_theme.h"
#include "ui/color/color_scheme.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QGuiApplication>
#include <QGridLayout>
#include <QAbstractSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr QStringView failurePrefix = u"播放失败：";
// Limit handed to the wait for stop reports in open(): 5000 ms, so an unreachable server can't
// keep the opener waiting for long.
constexpr std::chrono::milliseconds stopReportLimit{5000};

// Black surface the picture and its overlays sit on, rounded as its frame says ("cornerRadius").
class VideoSurfaceFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A dynamic property set from outside; while it is unset the value converts to 0 and the
        // corners are square. Qt does not repaint for a changed dynamic property, so whoever sets
        // it must also call update().
        const double radius = property("cornerRadius").toDouble();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(path, Qt::black);
    }
};

} // namespace

// Delegates with an empty fullscreen function; open() creates its pages through this form.
PlayNetworkPage::PlayNetworkPage(PlayNetworkPageArgs args, AppState &appState, PlayNetworkController::Options options,
                                 QWidget *parent)
    : PlayNetworkPage(std::move(args), appState, options, {}, parent)
{
}

// The chrome takes a reference to the controller, and the input handler one to the chrome. C++
// initialises members in the order of their declaration in the class, so the controller must be
// declared before the chrome, and the chrome before the input.
PlayNetworkPage::PlayNetworkPage(PlayNetworkPageArgs args, AppState &appState, PlayNetworkController::Options options,
                                 std::function<QCoro::Task<>(bool)> setFullscreen, QWidget *parent)
    : QWidget(parent), m_controller(new PlayNetworkController(std::move(args), appState, options, this)),
      m_chrome(new DesktopChromeController(*m_controller, appState, {options.clock, std::move(setFullscreen)}, this)),
      m_input(new DesktopPlaybackInput(*m_chrome, this)),
      m_skipIntro(new SkipIntroModel(*m_controller, appState, this))
{
    setObjectName(QStringLiteral("playNetworkPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Must be settled before buildVideoArea(), which picks its widgets by layout. The touch
    // controller has to exist by then too, because the touch chrome is built on it.
    m_layout = layoutFor(m_controller->args().isTv, options.desktopPlatform);
    if (m_layout == Layout::Touch)
        m_touch = new TouchPlaybackController(*m_controller, *m_chrome, this);
    const bool tv = m_layout == Layout::Tv;
    const bool fullBleed = m_layout != Layout::Desktop;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *area = buildVideoArea();
    if (!fullBleed) {
        // Wraps the finished area and needs m_video, which buildVideoArea() has just created, so
        // it can't be made earlier.
        m_frame = new CinematicFrame(area, m_video, this);
        area = m_frame;
        connect(m_chrome, &DesktopChromeController::changed, this, [this] { m_frame->setFullscreen(m_chrome->fullscreen()); });
    }
    layout->addWidget(area, 1);
    // An indeterminate 2 px bar while the page loads: along the top edge of the desktop layout,
    // under the picture in the TV and touch layouts.
    m_loadingBar = new QProgressBar(this);
    m_loadingBar->setObjectName(QStringLiteral("playbackLoadingBar"));
    m_loadingBar->setRange(0, 0);
    m_loadingBar->setTextVisible(false);
    m_loadingBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Only the TV and touch layouts give the bar a row of its own. On the desktop it is in no
    // layout: resizeEvent() places it and render() raises it above the picture.
    if (fullBleed) {
        // The TV and touch bodies are a column of the video area, black and filling the height,
        // with the thin loading bar under it.
        m_loadingBar->setFixedHeight(tv ? 2 : 3);
        layout->addWidget(m_loadingBar);
    }

    connect(m_controller, &PlayNetworkController::changed, this, &PlayNetworkPage::render);
    connect(m_controller, &PlayNetworkController::snackBar, this, [this](const QString &text) { SnackBar::show(this, text); });
    // Another episode replaces this page in the same place of the stack.
    connect(&m_controller->episodes(), &EpisodePickerController::playRequested, this, [this](const PlayNetworkPageArgs &next) {
        if (!m_navigator)
            return;
        // What the next page needs is copied into locals before the pop, since this page is on its
        // way out afterwards. The application state is passed on by address and must outlive both
        // pages.
        Navigator *navigator = m_navigator.data();
        AppState &state = m_controller->appState();
        const PageRoute route = m_pageRoute;
        const PlayNetworkController::Options options = m_options;
        // If the pop is refused, the current episode stays and no new page is opened.
        if (!navigator->maybePop())
            return;
        // The lambda captures nothing and takes everything as parameters. Captures of a coroutine
        // lambda live in the lambda object, which is gone once this slot returns, whereas
        // parameters are copied into the coroutine frame and survive its suspensions.
        auto opening = [](Navigator *navigator, AppState *state, PlayNetworkPageArgs args, PageRoute route,
                          PlayNetworkController::Options options) -> QCoro::Task<> {
            co_await PlayNetworkPage::open(*navigator, *state, std::move(args), std::move(route), options);
        };
        startGuarded(opening(navigator, &state, next, route, options));
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_controller, &PlayNetworkController::appLifecycleChanged);
    // The first render shows the initial state. start() comes last, when the signals are connected
    // and the widgets exist, so a change it reports at once is not lost.
    render();
    m_controller->start();
}

// Takes the parts down in reverse of their dependence: the key handlers before the chrome they act
// on, and the controller last, since the others refer to it.
PlayNetworkPage::~PlayNetworkPage()
{
    if (m_subscribed)
        AppRouteObserver::instance().unsubscribe(this);
    // The video view lets go of the player's output before the player goes.
    if (m_video)
        m_video->setController(nullptr);
    m_input->dispose();
    if (m_remoteKeys)
        m_remoteKeys->dispose();
    m_chrome->dispose();
    m_controller->dispose();
}

// Completes with the value the page was popped with, after the wait for the stop reports. args,
// route and options are taken by value and live in the coroutine frame; navigator and appState are
// references and must outlive the whole play.
QCoro::Task<QVariant> PlayNetworkPage::open(Navigator &navigator, AppState &appState, PlayNetworkPageArgs args,
                                            PageRoute route, PlayNetworkController::Options options)
{
    auto *page = new PlayNetworkPage(std::move(args), appState, options);
    // Set before the push: the back action and the change to another episode do nothing without a
    // navigator, and showEvent() searches for one only if none is set.
    page->m_navigator = &navigator;
    page->m_pageRoute = route;
    page->m_options = options;
    // The page may be deleted before the await returns. The guard is then null, and the destructor
    // has already done the release below.
    QPointer<PlayNetworkPage> guard(page);
    QCoro::Task<QVariant> pushing = navigator.open(page, route);
    QVariant result = co_await std::move(pushing);
    // The popped page is deleted later; its leave sequence starts now so that the stop report
    // is under way before the wait below looks for it.
    if (guard) {
        if (guard->m_video)
            guard->m_video->setController(nullptr);
        // The destructor calls dispose() again when the page is deleted, so the controller has to
        // bear a second call.
        guard->m_controller->dispose();
    }
    // The opener reloads the item next; let the final position reach the server first.
    QCoro::Task<> reporting = NetworkPlaybackReports::waitForStopReports(stopReportLimit);
    co_await std::move(reporting);
    co_return result;
}

// Puts the layers into one grid cell, where each covers the full surface and one created later
// lies above the earlier ones: picture, danmaku, status, then the controls of the layout. Touch
// and TV return early; what follows them is the desktop case.
QWidget *PlayNetworkPage::buildVideoArea()
{
    const bool tv = m_layout == Layout::Tv;
    QWidget *surface = tv ? new QWidget(this) : new VideoSurfaceFrame(this);
    surface->setObjectName(tv ? QStringLiteral("tvVideoArea") : QStringLiteral("desktopVideoSurface"));
    auto *grid = new QGridLayout(surface);
    grid->setContentsMargins(0, 0, 0, 0);

    m_video = new VideoView(surface);
    m_video->setObjectName(QStringLiteral("networkVideo"));
    grid->addWidget(m_video, 0, 0);
    // The stage is given a function instead of a number, so it can ask for the rate in force, and
    // it renders again whenever the chrome changes.
    auto *danmakuStage = new NetworkDanmakuStageView(m_controller->danmaku(), [this] { return m_chrome->rate(); }, surface);
    connect(m_chrome, &DesktopChromeController::changed, danmakuStage, &NetworkDanmakuStageView::render);
    grid->addWidget(danmakuStage, 0, 0);
    m_controller->danmaku().setDialogContext(this);

    auto *status = new QWidget(surface);
    // This layer spans the whole cell and would otherwise take mouse events meant for the widgets
    // beneath it.
    status->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->setAlignment(Qt::AlignCenter);
    m_spinner = new PlaybackBusySpinner(status);
    statusColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_statusLabel = new QLabel(status);
    m_statusLabel->setObjectName(QStringLiteral("playbackStatus"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    statusColumn->addWidget(m_statusLabel, 0, Qt::AlignCenter);
    grid->addWidget(status, 0, 0);

    if (m_layout == Layout::Touch) {
        m_touchChrome = new TouchPlaybackChrome(*m_touch, *m_chrome, *m_input, surface);
        connect(m_touchChrome, &TouchPlaybackChrome::backRequested, this, [this] {
            if (m_navigator)
                m_navigator->maybePop();
        });
        grid->addWidget(m_touchChrome, 0, 0);
        // The touch chrome has its own veil, gestures and toast; it takes the prompts and the
        // buffering lines over its gesture layer.
        m_layers = new PlaybackVideoLayers(*m_controller, *m_chrome, *m_skipIntro, m_touchChrome);
        m_touchChrome->addPromptLayer(m_layers);
        TvRemoteKeys::TouchHooks hooks;
        hooks.focusPlayPause = [this] {
            // After the controls have come back, as the button is hidden with them.
            QTimer::singleShot(0, this, [this] {
                // The state is looked at when the timer fires, not when the hook is called,
                // because the controls may have been hidden again by then. The page is the timer's
                // context, so nothing runs after the page is gone.
                QToolButton *button = m_touchChrome->transport()->playPauseButton();
                if (m_chrome->controlsVisible() && button->isVisible() && button->isEnabled())
                    button->setFocus(Qt::OtherFocusReason);
            });
        };
        hooks.focusSurface = [this] { setFocus(Qt::OtherFocusReason); };
        m_remoteKeys = new TvRemoteKeys(*m_chrome, std::move(hooks), this);
        // The transport bar's own down key, which its buttons would spend on the tab order.
        qApp->installEventFilter(this);
        // The setting can change while the page is open, so it is applied once now and again at
        // each change of the application state.
        connect(&m_controller->appState(), &AppState::changed, this, &PlayNetworkPage::applyTouchRemoteKeys);
        applyTouchRemoteKeys();
        return surface;
    }
    if (tv) {
        // No desktop chrome: the TV layout draws its own layers, bars and remote keys.
        m_layers = new PlaybackVideoLayers(*m_controller, *m_chrome, *m_input, *m_skipIntro, surface);
        grid->addWidget(m_layers, 0, 0);
        m_tvBars = new TvPlaybackBars(*m_controller, *m_chrome, this, surface);
        grid->addWidget(m_tvBars, 0, 0);
        m_remoteKeys = new TvRemoteKeys(*m_chrome, m_tvBars->controller(), this);
        return surface;
    }
    // m_navigator is still null while the constructor runs, so the hooks look at it when they are
    // called and do not keep its present value.
    DesktopPlaybackChrome::Hooks hooks;
    hooks.back = [this] {
        if (m_navigator)
            m_navigator->maybePop();
    };
    // At a depth of 1 this page is the bottom of the stack and there is nothing to go back to.
    hooks.canGoBack = [this] { return m_navigator && m_navigator->depth() > 1; };
    hooks.title = [this] { return desktopTopCenterTitle(); };
    m_chromeView = new DesktopPlaybackChrome(*m_chrome, *m_input, std::move(hooks), surface);
    grid->addWidget(m_chromeView, 0, 0);
    return surface;
}

// The TV flag outranks the platform: with isTv set, a desktop machine gets the TV layout too.
PlayNetworkPage::Layout PlayNetworkPage::layoutFor(bool isTv, bool desktopPlatform)
{
    if (isTv)
        return Layout::Tv;
    return desktopPlatform ? Layout::Desktop : Layout::Touch;
}

QString PlayNetworkPage::desktopTopCenterTitle() const
{
    return m_controller->args().title.trimmed();
}

// Walks up from the focused widget, because the focus can sit in an inner child of an editor, such
// as a composite input. Read-only fields count as well, since only the widget type is tested.
// Without any focused widget the loop does not run and the answer is false.
bool PlayNetworkPage::editableTextFocused() const
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
            || qobject_cast<QAbstractSpinBox *>(w))
            return true;
    }
    return false;
}

// True means the key was used up. The remote handler is also told whether the page itself has the
// focus, as opposed to one of its buttons. In the touch layout the setting is tested first, so
// with remote keys off each key is left to others.
bool PlayNetworkPage::handleKey(const QKeyEvent &key)
{
    switch (m_layout) {
    case Layout::Desktop:
        return m_input->handleKeyEvent(key, editableTextFocused());
    case Layout::Tv:
        return m_remoteKeys->handleKeyEvent(key, hasFocus());
    case Layout::Touch:
        return touchRemoteKeysActive() && m_remoteKeys->handleKeyEvent(key, hasFocus());
    }
    return false;
}

// Overrides event() and not the key handlers, because QWidget::event() would spend Tab on moving
// the focus before those are reached. Keys arrive when the page has the focus or when a focused
// child has ignored them.
bool PlayNetworkPage::event(QEvent *event)
{
    // The page's keys are looked at first; what they leave goes on to the application.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (handleKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool PlayNetworkPage::touchRemoteKeysActive() const
{
    return m_layout == Layout::Touch && m_controller->appState().settings().forceRemoteControlKeys;
}

// Changing the policy to NoFocus does not take away a focus already held, so it is cleared
// explicitly. With the setting on, the page becomes focusable, which showEvent() relies on.
void PlayNetworkPage::applyTouchRemoteKeys()
{
    const bool remote = touchRemoteKeysActive();
    setFocusPolicy(remote ? Qt::StrongFocus : Qt::NoFocus);
    if (!remote && hasFocus())
        clearFocus();
    m_chrome->setRemoteKeysHold(remote);
}

// Installed on the application, so it sees the events of all its objects; the cheap test of the
// event type therefore comes first. An ignored key is offered to the parent widgets in turn and
// passes here each time; the comparison with the focus widget makes it count once. Auto-repeat is
// left out, so holding the key down does not hide the controls.
bool PlayNetworkPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !touchRemoteKeysActive())
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    QWidget *transport = m_touchChrome->transport();
    auto *w = qobject_cast<QWidget *>(watched);
    // Nothing lies below the transport bar: down from it hides the controls for the remote.
    if (key->key() == Qt::Key_Down && !key->isAutoRepeat() && w && w == QApplication::focusWidget()
        && transport->isAncestorOf(w)) {
        m_chrome->hideControlsForRemote();
        // The page takes the focus from the hidden bar, so the next key reaches handleKey().
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Empty while a player is ready, even if an error is set, and empty without an error. The cast is
// there because playerReady() is not const.
QString PlayNetworkPage::statusText() const
{
    const PlayNetworkController &c = *m_controller;
    if (const_cast<PlayNetworkController &>(c).playerReady() || !c.error())
        return {};
    return failurePrefix + *c.error();
}

// Brings all widgets in line with the controller. It runs on each change signal and on show, so it
// must give the same result when repeated.
void PlayNetworkPage::render()
{
    PlayNetworkController &c = *m_controller;
    const bool ready = c.playerReady();
    // Keyed by the controller: a new player after a re-open gets a fresh output binding.
    MpvVideoController *output = ready ? c.playerService().controller() : nullptr;
    // Binds only on a difference, so frequent renders leave a running output alone. After
    // didPushNext() has detached the view, a render with a ready player binds it again.
    if (m_video->controller() != output)
        m_video->setController(output);
    m_video->setVisible(ready);

    const AppTheme &theme = ThemeScope::of(this);
    const QString failure = statusText();
    // Three states exclude each other: a ready player shows the picture, a failure shows the
    // label, and with neither the spinner turns.
    m_spinner->setVisible(!ready && failure.isEmpty());
    m_statusLabel->setVisible(!failure.isEmpty());
    m_statusLabel->setText(failure);
    // Colours are read from the theme on each render, so a changed theme shows at the next one.
    QPalette errorPalette = m_statusLabel->palette();
    errorPalette.setColor(QPalette::WindowText, theme.scheme.error);
    m_statusLabel->setPalette(errorPalette);

    m_loadingBar->setVisible(c.loading());
    // On the desktop the bar overlaps the picture and has to be lifted above it. isVisible() is
    // false as long as the page itself is hidden, so the render in showEvent() is the first that
    // can raise it.
    if (m_loadingBar->isVisible() && m_layout != Layout::Tv)
        m_loadingBar->raise();
    QPalette barPalette = m_loadingBar->palette();
    barPalette.setColor(QPalette::Highlight, theme.scheme.primary);
    m_loadingBar->setPalette(barPalette);

    // Which of these three exist depends on the layout, hence the null tests.
    if (m_chromeView)
        m_chromeView->render();
    if (m_layers)
        m_layers->render();
    if (m_tvBars)
        m_tvBars->render();
}

void PlayNetworkPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the desktop bar is placed by hand, 2 px high over the full width; in the other layouts
    // the box layout does it.
    if (m_layout == Layout::Desktop)
        m_loadingBar->setGeometry(0, 0, width(), 2);
}

// Can run several times in a page's life. The flag keeps it to one subscription and tells the
// destructor whether there is one to end.
void PlayNetworkPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_subscribed) {
        m_subscribed = true;
        // The observer hears of the route the navigator holds.
        QWidget *route = enclosingRoute(this);
        AppRouteObserver::instance().subscribe(this, route ? route : this);
    }
    // A page that was not created by open() finds its navigator through its parents, which are not
    // certain to be in place before it is shown.
    if (!m_navigator)
        m_navigator = enclosingNavigator(parentWidget());
    render();
    // The touch layout takes no focus unless the remote's keys are on.
    if (focusPolicy() != Qt::NoFocus)
        setFocus();
}

void PlayNetworkPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The TV and touch layouts' page is black behind its picture.
    p.fillRect(rect(), m_layout != Layout::Desktop ? QColor(Qt::black) : ThemeScope::of(this).scheme.surface);
}

// The view is detached before the controller is told, the same order as in the destructor and in
// open().
void PlayNetworkPage::didPushNext()
{
    m_video->setController(nullptr);
    m_controller->didPushNext();
}

} // namespace tavimo
