#include "app/services/system_appearance.h"

#include <QGuiApplication>
#include <QPalette>

namespace tavimo {

SystemBrightness SystemAppearance::brightness()
{
    // Qt 6.4 has no colour-scheme query; the platform theme's palette follows the desktop's mode.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? SystemBrightness::Dark : SystemBrightness::Light;
}

SystemAccentSchemes SystemAppearance::accentSchemes() { return {}; }

} // namespace tavimo
