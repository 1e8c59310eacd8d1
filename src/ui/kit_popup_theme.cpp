#include "ui/kit_popup_theme.h"

#include "ui/theme_scope.h"

#include <QDialog>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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
    needed = std::min(needed, dialog->maximumHeight());
    if (needed > dialog->height())
        dialog->resize(dialog->width(), needed);
}

} // namespace tavimo
