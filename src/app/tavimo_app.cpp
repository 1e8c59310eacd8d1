#include "app/tavimo_app.h"

#include "plugins/plugin_governance_auto_checker.h"
#include "plugins/plugin_manager_v1.h"
#include "app/services/update/app_update_auto_checker.h"
#include "app/update_dialogs/app_update_dialogs.h"
#include "ui/components/snack_bar.h"

#include "app/desktop_ui/desktop_shell.h"
#include "app/services/app_back_intent.h"
#include "app/services/app_route_observer.h"
#include "app/services/system_appearance.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/app_config_scope.h"
#include "ui/backing_store_warm_up.h"
#include "ui/kit_popup_theme.h"
#include "ui/device/high_refresh_rate.h"
#include "ui/glass_background.h"
#include "ui/navigator.h"
#include "ui/text_scale_scope.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QDialog>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <utility>

namespace tavimo {

namespace {

constexpr double blurGlassIntensity = 1.0;
constexpr double plainGlassIntensity = 0.65;
// The size at which the system's text scale factor is read.
constexpr double referenceFontSize = 14;

// The window as it looked before a theme change, fading out over the new theme.
class ThemeCrossFade : public QWidget
{
public:
    ThemeCrossFade(QPixmap before, QWidget *parent) : QWidget(parent), m_before(std::move(before))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("themeCrossFade"));
        setGeometry(parent->rect());
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setDuration(TavimoApp::themeAnimationMs);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        animation->start();
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(rect(), m_before);
    }

private:
    QPixmap m_before;
    double m_opacity = 1.0;
};

void scaleTextStyle(TextStyle &style, const SnappedTextScaler &scaler)
{
    if (style.fontSize)
        style.fontSize = scaler.scale(*style.fontSize);
    style.underline = false;
}

} // namespace

TavimoApp::TavimoApp(AppState &appState, AppConfig config, QWidget *parent, std::function<void()> beforeFirstText)
    : QWidget(parent), m_appState(appState), m_configScope(new AppConfigScope(this, std::move(config))),
      m_themeScope(new ThemeScope(this, AppTheme())), m_scaleScope(new UiScaleScope(this, 1.0)),
      m_textScaleScope(new TextScaleScope(this, SnappedTextScaler(TextScaler::noScaling(), 1.0))),
      m_glass(new GlassBackground(0.0, this)), m_textScaler(TextScaler::noScaling(), 1.0),
      m_beforeFirstText(std::move(beforeFirstText))
{
    // The interface's own texts are in English (United States) only.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    AppBackIntent::bind(this, [this] { popRootRoute(); });
    qApp->installEventFilter(this);
    connect(&m_appState, &AppState::changed, this, &TavimoApp::rebuild);
    // Over whatever page is shown: the setting's own page may be long gone.
    connect(&m_appState, &AppState::settingsNotSaved, this, [this](const QString &text) { SnackBar::show(this, text); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            startGuarded(HighRefreshRate::apply(true));
    });
    // Sized before the pages are built, so that the backdrop can be painted and the backing
    // store written meanwhile.
    resize(initialSize);
    const BackingStoreWarmUp backingStore(this);
    rebuild();
}

TavimoApp::~TavimoApp() { qApp->removeEventFilter(this); }

QString TavimoApp::navigationKeyFor(const std::optional<ActiveServerInfo> &active)
{
    return u"nav:" + (active ? active->id : u"none"_qs);
}

double TavimoApp::glassIntensity(const AppTheme &theme, bool enableBlurEffects)
{
    if (!theme.style)
        return 0;
    const AppStyle &style = *theme.style;
    if (!(style.backgroundIntensity > 0))
        return 0;
    if (style.backgroundKind == AppBackgroundKind::None && style.patternKind == AppPatternKind::None)
        return 0;
    return enableBlurEffects ? blurGlassIntensity : plainGlassIntensity;
}

SnappedTextScaler TavimoApp::textScalerFor(double scale, const TextScaler &system, double devicePixelRatio)
{
    const TextScaler base =
        scale == 1.0 ? system : TextScaler::linear(system.scale(referenceFontSize) / referenceFontSize * scale);
    return SnappedTextScaler(base, devicePixelRatio);
}

AppTheme TavimoApp::themeFor(const AppTheme &theme, double scale, const SnappedTextScaler &textScaler)
{
    AppTheme out = theme.scaledMetrics(scale);
    TextTheme &t = out.text;
    for (TextStyle *style : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge, &t.headlineMedium,
                             &t.headlineSmall, &t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge,
                             &t.bodyMedium, &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall,
                             &out.appBarTitleStyle, &out.chipLabelStyle})
        scaleTextStyle(*style, textScaler);
    return out;
}

void TavimoApp::rebuild()
{
    // A home's first loads may change the state while it is being built (a saved server's
    // libraries notify at once); with no navigator yet, rebuilding then would build another
    // navigator inside the first, without end.
    if (m_buildingNavigator) {
        m_rebuildPending = true;
        return;
    }
    const AppSettings &s = m_appState.settings();

    // 1. Configuration and title.
    const AppConfig &config = AppConfigScope::of(this);
    setWindowTitle(config.displayName());

    // 2-3. Themes, from the OS accent colour only when dynamic colour is on.
    const SystemAccentSchemes accent = s.useDynamicColor ? SystemAppearance::accentSchemes() : SystemAccentSchemes{};
    const bool dark = s.themeMode == ThemeMode::Dark ||
                      (s.themeMode == ThemeMode::System && SystemAppearance::brightness() == SystemBrightness::Dark);
    const AppTheme base = dark ? AppTheme::dark(s.compactMode, accent.dark, s.uiTemplate)
                               : AppTheme::light(s.compactMode, accent.light, s.uiTemplate);

    // 6-8. Interface scale, scaled metrics and snapped text sizes.
    m_autoScale = UiScaleScope::autoScaleFor(this);
    m_scale = UiScaleScope::rootScale(m_autoScale, s.uiScaleFactor);
    m_textScaler = textScalerFor(m_scale, TextScaler::noScaling(), devicePixelRatioF());
    AppTheme theme = themeFor(base, m_scale, m_textScaler);
    const double glass = glassIntensity(theme, s.enableBlurEffects);
    // Before the first show the backdrop is painted on a worker while the pages are built.
    if (!isVisible() && glass > 0)
        m_glass->prerender(size(), devicePixelRatioF(),
                           GlassBackground::layersFor(theme.scheme, theme.style ? &*theme.style : nullptr, glass));

    if (m_beforeFirstText)
        std::exchange(m_beforeFirstText, {})();
    // On the first build the pages are made under the theme they show, rather than under the
    // default one and made again when it arrives.
    if (!m_built)
        publishTheme(theme);

    // 4. A new active server builds the application view anew from its home page.
    const QString key = navigationKeyFor(m_appState.activeServerInfo());
    if (key != m_navigationKey || !m_navigator) {
        m_navigationKey = key;
        rebuildNavigator();
    }

    const bool themeChanged = m_built && !(theme == m_theme);
    QPixmap before;
    if (themeChanged && m_firstFrameSeen && isVisible())
        before = grab();
    m_theme = std::move(theme);

    // 9. Glass background under every page.
    m_glass->setIntensity(glass);
    m_glass->setVisible(glass > 0);

    // 14. What everything below sees.
    publishTheme(m_theme);
    m_built = true;
    layoutLayers();
    if (!before.isNull())
        crossFadeFrom(before);
    if (std::exchange(m_rebuildPending, false))
        rebuild();
}

void TavimoApp::publishTheme(const AppTheme &theme)
{
    setPalette(theme.palette());
    setFont(theme.font(theme.text.bodyMedium));
    m_themeScope->setTheme(theme);
    m_scaleScope->setScale(m_scale);
    m_textScaleScope->setScaler(m_textScaler);
}

void TavimoApp::rebuildNavigator()
{
    if (m_navigator) {
        // The old pages hear nothing more of the state: the change that retires them is still
        // being delivered, and the old shell would build a second home for the new server.
        QObject::disconnect(&m_appState, nullptr, m_navigator, nullptr);
        for (QObject *retired : m_navigator->findChildren<QObject *>())
            QObject::disconnect(&m_appState, nullptr, retired, nullptr);
        // Later: the change may come from a page on the old navigator.
        m_navigator->hide();
        m_navigator->deleteLater();
    }
    m_buildingNavigator = true;
    // Built under the root's scopes, with the theme and at the size it shows with; the navigator
    // takes it in below.
    auto *home = new DesktopShell(m_appState, this);
    m_buildingNavigator = false;
    m_navigator = new Navigator(home, this);
    m_navigator->setObjectName(m_navigationKey);
    connect(m_navigator, &Navigator::routePushed, this,
            [](QWidget *route, QWidget *previous) { AppRouteObserver::instance().didPush(route, previous); });
    connect(m_navigator, &Navigator::routePopped, this,
            [](QWidget *route, QWidget *current) { AppRouteObserver::instance().didPop(route, current); });
    rootNavigatorKey().current = m_navigator;
    m_navigator->show();
}

void TavimoApp::layoutLayers()
{
    m_glass->setGeometry(rect());
    m_glass->lower();
    if (m_navigator)
        m_navigator->setGeometry(rect());
}

void TavimoApp::crossFadeFrom(const QPixmap &before) { m_crossFade = new ThemeCrossFade(before, this); }

bool TavimoApp::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        rebuild();
        return true;
    }
    if (event->type() == QEvent::ScreenChangeInternal && m_built)
        rebuild(); // a new device pixel ratio
    return QWidget::event(event);
}

void TavimoApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
    if (UiScaleScope::autoScaleFor(this) != m_autoScale)
        rebuild();
}

void TavimoApp::keyPressEvent(QKeyEvent *event)
{
    // Reaches the root only when no view nearer to the focus took the key.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        invokeBackIntent();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TavimoApp::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Polish || type == QEvent::Show) {
        // Dialogs and sheets are windows of their own and inherit no palette or font. They take the
        // theme's when polished, before their size is worked out from their text, and again at each
        // showing, as the theme may have changed since. Menus take theirs from the app style before
        // they measure their rows.
        auto *popup = qobject_cast<QWidget *>(watched);
        if (popup && popup->isWindow() && popup != this && popup->parentWidget() &&
            popup->parentWidget()->window() == this && qobject_cast<QDialog *>(popup)) {
            applyKitPopupTheme(popup, popup->parentWidget());
            if (type == QEvent::Show)
                fitPopupToWrappedText(popup);
        }
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::Paint)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (type == QEvent::Paint) {
        if (!m_firstFrameSeen) {
            m_firstFrameSeen = true;
            QTimer::singleShot(0, this, &TavimoApp::startAfterFirstFrame);
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        m_pressSeen = false;
        return false;
    }
    // A press travels up the parents (as copies) while nobody accepts it; look at it once.
    auto *press = static_cast<QMouseEvent *>(event);
    if (m_pressSeen && press->timestamp() == m_lastPressTimestamp && press->button() == m_lastPressButton)
        return false;
    m_pressSeen = true;
    m_lastPressTimestamp = press->timestamp();
    m_lastPressButton = press->button();
    const DesktopShortcutBindings &bindings = m_appState.settings().desktopShortcutBindings;
    const Qt::MouseButtons buttons = press->buttons() | press->button();
    if (buttons.testFlag(Qt::BackButton) && bindings.mouseBackButtonAction() == DesktopMouseSideButtonAction::AppBack)
        invokeBackIntent();
    if (buttons.testFlag(Qt::ForwardButton) &&
        bindings.mouseForwardButtonAction() == DesktopMouseSideButtonAction::AppBack)
        invokeBackIntent();
    return false;
}

void TavimoApp::invokeBackIntent()
{
    // The page on show answers even when nothing in it holds the focus: a click that replaced
    // the focused view leaves the focus with no one.
    QWidget *route = m_navigator ? m_navigator->top() : nullptr;
    QWidget *focus = QApplication::focusWidget();
    if (route)
        AppBackIntent::invokeOnRoute(route, focus);
    else
        AppBackIntent::invoke(focus && focus->window() == this ? focus : this);
}

void TavimoApp::popRootRoute()
{
    if (m_navigator)
        m_navigator->maybePop();
}

void TavimoApp::startAfterFirstFrame()
{
    emit firstFrameShown();
    startPluginGovernanceAutoChecker();
    startAppUpdateAutoChecker();
}

void TavimoApp::startPluginGovernanceAutoChecker()
{
    // After the first frame, every 6 hours and on resume; without a plugin manager there is
    // nothing to audit (tests that build the view alone).
    PluginManagerV1 *manager = PluginManagerV1::instance();
    if (!manager)
        return;
    auto *checker = new PluginGovernanceAutoChecker(*manager, nullptr, this);
    connect(checker, &PluginGovernanceAutoChecker::snackRequested, this,
            [this](const QString &text) { SnackBar::show(this, text); });
    connect(qApp, &QGuiApplication::applicationStateChanged, checker,
            &PluginGovernanceAutoChecker::handleApplicationStateChanged);
    connect(this, &QObject::destroyed, checker, &PluginGovernanceAutoChecker::stop);
    checker->start();
}

void TavimoApp::startAppUpdateAutoChecker()
{
    // After the first frame, at most once every 24 hours, and at once when switched on.
    auto *dialogs = new AppUpdateDialogs(this);
    new AppUpdateAutoChecker(m_appState, dialogs, AppUpdateEnvironment::standard(), this);
}

} // namespace tavimo
