/*
 * Stores a theme per subtree and falls back to one shared light theme where no scope is found.
 */
#include "ui/theme_scope.h"

namespace tavimo {

namespace {
// The toolkit's Material 3 baseline seed, used where no template theme was placed.
constexpr QRgb baselineSeed = 0xFF6750A4;
} // namespace

ThemeScope::ThemeScope(QWidget *host, AppTheme theme) : InheritedScope(host), m_theme(std::move(theme)) {}

void ThemeScope::setTheme(AppTheme theme)
{
    if (theme == m_theme)
        return;
    m_theme = std::move(theme);
    notifyDependants();
}

const AppTheme &ThemeScope::of(const QWidget *context)
{
    ThemeScope *scope = nearest<ThemeScope>(context);
    if (!scope)
        return plainTheme();
    scope->addDependant(context);
    // The reference points into the scope: a later setTheme changes what it shows, and it must not
    // outlive the scope.
    return scope->theme();
}

const AppTheme &ThemeScope::plainTheme()
{
    // Built on the first call and kept as a static, so returning a reference is valid.
    static const AppTheme theme = [] {
        AppTheme t;
        t.scheme = ColorScheme::fromSeed(baselineSeed, Brightness::Light);
        t.pageBackground = t.scheme.surface;
        return t;
    }();
    return theme;
}

} // namespace tavimo
