#pragma once

#include "ui/app_theme.h"
#include "ui/inherited_scope.h"

namespace tavimo {

// The theme in force for a subtree; the root view places it and replaces it on every rebuild,
// and views read it at paint time.
class ThemeScope : public InheritedScope
{
    Q_OBJECT
public:
    ThemeScope(QWidget *host, AppTheme theme);

    const AppTheme &theme() const { return m_theme; }
    // Dependants hear of a replacement only when the theme differs.
    void setTheme(AppTheme theme);

    // The nearest scope's theme, with the context registered as its dependant; without a scope,
    // the toolkit's plain theme, which carries no AppStyle.
    static const AppTheme &of(const QWidget *context);
    static const AppTheme &plainTheme();

private:
    AppTheme m_theme;
};

} // namespace tavimo
