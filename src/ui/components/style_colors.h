#pragma once

#include "ui/app_style.h"

#include <QColor>

class QWidget;

namespace tavimo {

struct AppTheme;

// A colour with its opacity replaced by light or dark, by the theme's brightness.
QColor opacityPair(QColor color, double light, double dark, bool isDark);
// A colour with its opacity replaced.
QColor withOpacity(QColor color, double opacity);
// Glass templates alone get translucent bars and cards and backdrop blur.
bool isGlassTemplate(UiTemplate look);
// The style of the context's theme, or the default style when the theme carries none.
AppStyle styleOf(const QWidget *context);
// The scheme's shadow role, black when the scheme has none.
QColor shadowColorOf(const AppTheme &theme);

} // namespace tavimo
