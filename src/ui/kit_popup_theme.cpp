#include "ui/kit_popup_theme.h"

#include "ui/theme_scope.h"

#include <QWidget>

namespace tavimo {

void applyKitPopupTheme(QWidget *popup, const QWidget *context)
{
    if (!popup)
        return;
    const QWidget *origin = context ? context : popup->parentWidget();
    const AppTheme &theme = ThemeScope::of(origin ? origin : popup);
    popup->setPalette(theme.palette());
    popup->setFont(theme.font(theme.text.bodyMedium));
}

} // namespace tavimo
