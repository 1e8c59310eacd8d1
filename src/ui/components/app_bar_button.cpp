/*
 * Builds flat icon buttons for an app bar; the back button adds a pop of the enclosing navigator.
 */
#include "ui/components/app_bar_button.h"

#include "ui/components/material_icons.h"
#include "ui/navigator.h"

#include <QToolButton>

namespace tavimo {

QToolButton *appBarButton(QStringView icon, const QString &tooltip, const QString &name)
{
    // Created without a parent, so the caller must give it one.
    auto *b = new QToolButton;
    b->setObjectName(name);
    MaterialIcons::set(b, icon, MaterialIcons::large);
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    return b;
}

QToolButton *appBarBackButton(QWidget *page, const QString &tooltip, const QString &name)
{
    QToolButton *back = appBarButton(u"arrow_back", tooltip, name);
    // With page as context, the connection ends when page is destroyed, and the navigator is
    // looked up at each click.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (Navigator *navigator = enclosingNavigator(page->parentWidget()))
            navigator->maybePop();
    });
    return back;
}

} // namespace tavimo
