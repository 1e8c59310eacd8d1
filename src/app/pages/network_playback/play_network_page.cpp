#include "app/pages/network_playback/play_network_page.h"

#include "app/pages/network_playback/playback_busy_spinner.h"
#include "player/mpv_video_controller.h"
#include "player/mpv_video_widget.h"
#include "ui/app_theme.h"
#include "ui/color/color_scheme.h"
#include "ui/components/snack_bar.h"
#include "ui/navigator.h"
#include "ui/theme_scope.h"

#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

constexpr int windowedInset = 12;
constexpr int surfaceRadius = 30;
constexpr int titleMaxWidth = 560;
constexpr QStringView failurePrefix = u"播放失败：";
constexpr int panelRadius = 18;
constexpr std::chrono::milliseconds stopReportLimit{5000};
constexpr int barHeight = 44;

// Black, rounded surface the picture and its overlays sit on.
class VideoSurfaceFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), surfaceRadius, surfaceRadius);
        p.fillPath(path, Qt::black);
    }
};

// The frosted bar over the picture; light with dark text in a light theme, dark with light text
// in a dark one.
class TopStatusPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &scheme = ThemeScope::of(this).scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = scheme.surfaceContainer;
        fill.setAlphaF(0.86);
        p.setPen(QPen(scheme.outlineVariant, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), panelRadius, panelRadius);
    }
};

} // namespace

PlayNetworkPage::PlayNetworkPage(PlayNetworkPageArgs args, AppState &appState, PlayNetworkController::Options options,
                                 QWidget *parent)
    : QWidget(parent), m_controller(new PlayNetworkController(std::move(args), appState, options, this))
{
    setObjectName(QStringLiteral("playNetworkPage"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(windowedInset, windowedInset, windowedInset, windowedInset);
    layout->addWidget(buildDesktopVideoSurface());

    connect(m_controller, &PlayNetworkController::changed, this, &PlayNetworkPage::render);
    connect(m_controller, &PlayNetworkController::snackBar, this, [this](const QString &text) { SnackBar::show(this, text); });
    connect(qApp, &QGuiApplication::applicationStateChanged, m_controller, &PlayNetworkController::appLifecycleChanged);
    render();
    m_controller->start();
}

PlayNetworkPage::~PlayNetworkPage()
{
    if (m_subscribed)
        AppRouteObserver::instance().unsubscribe(this);
    // The video view lets go of the player's output before the player goes.
    if (m_video)
        m_video->setController(nullptr);
    m_controller->dispose();
}

QCoro::Task<QVariant> PlayNetworkPage::open(Navigator &navigator, AppState &appState, PlayNetworkPageArgs args,
                                            RouteBuilder route, PlayNetworkController::Options options)
{
    auto *page = new PlayNetworkPage(std::move(args), appState, options);
    page->m_navigator = &navigator;
    QWidget *pushed = route ? route(page) : page;
    page->m_route = pushed;
    QPointer<PlayNetworkPage> guard(page);
    QCoro::Task<QVariant> pushing = navigator.push(pushed);
    QVariant result = co_await std::move(pushing);
    // The popped page is deleted later; its leave sequence starts now so that the stop report
    // is under way before the wait below looks for it.
    if (guard) {
        if (guard->m_video)
            guard->m_video->setController(nullptr);
        guard->m_controller->dispose();
    }
    // The opener reloads the item next; let the final position reach the server first.
    QCoro::Task<> reporting = PlayNetworkController::waitForStopReports(stopReportLimit);
    co_await std::move(reporting);
    co_return result;
}

QWidget *PlayNetworkPage::buildDesktopVideoSurface()
{
    auto *surface = new VideoSurfaceFrame(this);
    surface->setObjectName(QStringLiteral("desktopVideoSurface"));
    auto *grid = new QGridLayout(surface);
    grid->setContentsMargins(0, 0, 0, 0);

    m_video = new MpvVideoWidget(surface);
    m_video->setObjectName(QStringLiteral("networkVideo"));
    grid->addWidget(m_video, 0, 0);

    auto *status = new QWidget(surface);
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

    grid->addWidget(buildDesktopTopStatusBar(), 0, 0, Qt::AlignTop);
    return surface;
}

QWidget *PlayNetworkPage::buildDesktopTopStatusBar()
{
    auto *holder = new QWidget(this);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(windowedInset, windowedInset, windowedInset, 0);
    auto *bar = new TopStatusPanel(holder);
    bar->setObjectName(QStringLiteral("desktopTopStatusBar"));
    bar->setFixedHeight(barHeight);
    outer->addWidget(bar);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    m_backButton = new QToolButton(bar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("←"));
    m_backButton->setToolTip(QStringLiteral("返回"));
    m_backButton->setAutoRaise(true);
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        if (m_navigator)
            m_navigator->maybePop();
    });
    row->addWidget(m_backButton);
    row->addStretch(1);
    m_titleLabel = new QLabel(bar);
    m_titleLabel->setObjectName(QStringLiteral("playbackTitle"));
    m_titleLabel->setMaximumWidth(titleMaxWidth);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    row->addWidget(m_titleLabel);
    row->addStretch(1);
    // Balances the back button so the title stays centred.
    row->addSpacing(m_backButton->sizeHint().width());
    return holder;
}

QString PlayNetworkPage::statusText() const
{
    const PlayNetworkController &c = *m_controller;
    if (const_cast<PlayNetworkController &>(c).playerReady() || !c.error())
        return {};
    return failurePrefix + *c.error();
}

void PlayNetworkPage::render()
{
    PlayNetworkController &c = *m_controller;
    const bool ready = c.playerReady();
    // Keyed by the controller: a new player after a re-open gets a fresh output binding.
    MpvVideoController *output = ready ? c.playerService().controller() : nullptr;
    if (m_video->controller() != output)
        m_video->setController(output);
    m_video->setVisible(ready);

    const AppTheme &theme = ThemeScope::of(this);
    const QString failure = statusText();
    m_spinner->setVisible(!ready && failure.isEmpty());
    m_statusLabel->setVisible(!failure.isEmpty());
    m_statusLabel->setText(failure);
    QPalette errorPalette = m_statusLabel->palette();
    errorPalette.setColor(QPalette::WindowText, theme.scheme.error);
    m_statusLabel->setPalette(errorPalette);

    const QFontMetrics metrics(m_titleLabel->font());
    m_titleLabel->setText(metrics.elidedText(c.args().title.trimmed(), Qt::ElideRight, titleMaxWidth));
    QPalette chromePalette = m_titleLabel->palette();
    chromePalette.setColor(QPalette::WindowText, theme.scheme.onSurface);
    chromePalette.setColor(QPalette::ButtonText, theme.scheme.onSurface);
    m_titleLabel->setPalette(chromePalette);
    m_backButton->setPalette(chromePalette);
    m_backButton->setEnabled(m_navigator && m_navigator->depth() > 1);
}

void PlayNetworkPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_subscribed) {
        m_subscribed = true;
        // The observer hears of the route the navigator holds.
        AppRouteObserver::instance().subscribe(this, m_route ? m_route.data() : this);
    }
    if (!m_navigator) {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *navigator = qobject_cast<Navigator *>(w)) {
                m_navigator = navigator;
                break;
            }
        }
    }
    render();
    setFocus();
}

void PlayNetworkPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ThemeScope::of(this).scheme.surface);
}

void PlayNetworkPage::didPushNext()
{
    m_video->setController(nullptr);
    m_controller->didPushNext();
}

} // namespace tavimo
