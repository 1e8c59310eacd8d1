#pragma once

#include "core/app_config.h"
#include "state/active_server_info.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/snapped_text_scaler.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace tavimo {

class AppState;
class AppConfigScope;
class GlassBackground;
class TextScaleScope;
class ThemeScope;
class UiScaleScope;

// The root view and main window. It turns AppState's appearance settings into the theme, the
// interface and text scale and the glass background, binds app-level back to Escape and the
// mouse side buttons, and shows the desktop shell on a navigator that is built anew whenever
// the active server changes. It rebuilds on every AppState notification.
class TavimoApp : public QWidget
{
    Q_OBJECT
public:
    static constexpr int themeAnimationMs = 200;
    // The window's size when it first shows.
    static constexpr QSize initialSize{1280, 800};

    // The configuration scope is placed on the root view itself: nothing lies above it.
    // beforeFirstText runs once, after the window and its backdrop are under way and before the
    // first text is measured (the start-up waits there for its font database).
    TavimoApp(AppState &appState, AppConfig config, QWidget *parent = nullptr,
              std::function<void()> beforeFirstText = {});
    ~TavimoApp() override;

    Navigator *navigator() const { return m_navigator; }
    // "nav:" and the active server id, or "nav:none".
    const QString &navigationKey() const { return m_navigationKey; }
    double interfaceScale() const { return m_scale; }
    // The theme in force below the root: scaled metrics and scaled, snapped text sizes.
    const AppTheme &theme() const { return m_theme; }
    const SnappedTextScaler &textScaler() const { return m_textScaler; }
    GlassBackground *glassBackground() const { return m_glass; }
    AppConfigScope *configScope() const { return m_configScope; }
    // While the window as it looked before a theme change still fades out over the new one.
    bool isCrossFading() const { return !m_crossFade.isNull(); }

    static QString navigationKeyFor(const std::optional<ActiveServerInfo> &active);
    // 0 without a style, with no background strength, or with neither background nor pattern;
    // else 1 with blur effects and 0.65 without.
    static double glassIntensity(const AppTheme &theme, bool enableBlurEffects);
    // The system's scaler times the interface scale (unchanged at 1), snapped to device pixels.
    static SnappedTextScaler textScalerFor(double scale, const TextScaler &system, double devicePixelRatio);
    // The theme's metrics scaled by s and its text sizes passed through the scaler, without
    // decoration.
    static AppTheme themeFor(const AppTheme &theme, double scale, const SnappedTextScaler &textScaler);

signals:
    // After the first frame of the window was painted.
    void firstFrameShown();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void rebuildNavigator();
    void publishTheme(const AppTheme &theme);
    void layoutLayers();
    void invokeBackIntent();
    void popRootRoute();
    void crossFadeFrom(const QPixmap &before);
    void startAfterFirstFrame();
    // Hooks of the services that wrap the root view and start after the first frame; their
    // own work fills them.
    void startPluginGovernanceAutoChecker();
    void startAppUpdateAutoChecker();

    AppState &m_appState;
    AppConfigScope *m_configScope;
    ThemeScope *m_themeScope;
    UiScaleScope *m_scaleScope;
    TextScaleScope *m_textScaleScope;
    GlassBackground *m_glass;
    QPointer<Navigator> m_navigator;
    QString m_navigationKey;
    AppTheme m_theme;
    SnappedTextScaler m_textScaler;
    double m_scale = 1.0;
    double m_autoScale = 1.0;
    bool m_built = false;
    // The navigator's home is being built; a state change it makes waits for it to stand.
    bool m_buildingNavigator = false;
    bool m_rebuildPending = false;
    bool m_firstFrameSeen = false;
    std::function<void()> m_beforeFirstText;
    QPointer<QWidget> m_crossFade;
    bool m_pressSeen = false;
    quint64 m_lastPressTimestamp = 0;
    Qt::MouseButton m_lastPressButton = Qt::NoButton;
};

} // namespace tavimo
