/*
 * Copies the surrounding theme's palette and body font onto popup windows, and enlarges dialogs
 * whose wrapped text would not fit. The theme is looked up from the widget the popup belongs to,
 * or from the popup itself when there is none. The values are set once per call and do not follow
 * a later theme change.
 */
#include "ui/kit_popup_theme.h"

#include "ui/theme_scope.h"

#include <QDialog>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tavimo {

namespace {
// Set on a menu whose palette the kit gave, so that the next opening may replace it.
constexpr char kitPaletteProperty[] = "kitPopupPalette";
} // namespace

void applyKitPopupTheme(QWidget *popup, const QWidget *context)
{
    if (!popup)
        return;
    const QWidget *origin = context ? context : popup->parentWidget();
    const AppTheme &theme = ThemeScope::of(origin ? origin : popup);
    popup->setPalette(theme.palette());
    popup->setFont(theme.font(theme.text.bodyMedium));
}

void applyKitMenuTheme(QMenu *menu)
{
    if (!menu)
        return;
    const QWidget *origin = menu->parentWidget();
    const AppTheme &theme = ThemeScope::of(origin ? origin : menu);
    // setPalette raises WA_SetPalette for the kit's palette too, so the property tells that one
    // from the page's.
    if (!menu->testAttribute(Qt::WA_SetPalette) || menu->property(kitPaletteProperty).toBool()) {
        // A menu stands above the page on the raised surface, as Material's menus do.
        QPalette palette = theme.palette();
        if (theme.scheme.surfaceContainer.isValid())
            palette.setColor(QPalette::Window, theme.scheme.surfaceContainer);
        menu->setPalette(palette);
        menu->setProperty(kitPaletteProperty, true);
    }
    menu->setFont(theme.font(theme.text.bodyMedium));
}

void fitPopupToWrappedText(QWidget *popup)
{
    auto *dialog = qobject_cast<QDialog *>(popup);
    QLayout *layout = dialog ? dialog->layout() : nullptr;
    if (!layout || !layout->hasHeightForWidth() || dialog->testAttribute(Qt::WA_Resized))
        return;
    layout->activate();
    int needed = layout->totalHeightForWidth(dialog->width());
    if (const QScreen *screen = dialog->screen())
        needed = std::min(needed, screen->availableGeometry().height());
    // A need of 900 where the screen has 800 free becomes 800. The resize below sets WA_Resized,
    // so a dialog grown once is left alone afterwards.
    needed = std::min(needed, dialog->maximumHeight());
    if (needed > dialog->height())
        dialog->resize(dialog->width(), needed);
}

} // namespace tavimo
