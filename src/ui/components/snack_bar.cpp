#include "ui/components/snack_bar.h"

#include "ui/theme_scope.h"

#include <QLabel>
#include <QTimer>

namespace tavimo {

QWidget *SnackBar::show(QWidget *context, const QString &text)
{
    QWidget *window = context->window();
    for (QWidget *old : window->findChildren<QWidget *>(QLatin1StringView(objectName), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    const AppTheme &theme = ThemeScope::of(context);
    auto *label = new QLabel(text, window);
    label->setObjectName(QLatin1StringView(objectName));
    label->setFont(theme.font(theme.text.bodyMedium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, theme.scheme.inverseSurface);
    palette.setColor(QPalette::WindowText, theme.scheme.onInverseSurface);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    label->setMargin(14);
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - 24);
    label->show();
    label->raise();
    QTimer::singleShot(durationMs, label, &QObject::deleteLater);
    return label;
}

} // namespace tavimo
