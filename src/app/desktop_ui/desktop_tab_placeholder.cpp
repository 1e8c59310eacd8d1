/*
 * Paints a centred label in the theme's headline font and primary colour, reading the theme at
 * each paint and repainting when an inherited scope reports a change.
 */
#include "app/desktop_ui/desktop_tab_placeholder.h"

#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QPainter>

namespace tavimo {

DesktopTabPlaceholder::DesktopTabPlaceholder(QString text, QWidget *parent) : QWidget(parent), m_text(std::move(text))
{
    // The text also serves as the object name, so findChild can find a placeholder by its label.
    setObjectName(m_text);
}

bool DesktopTabPlaceholder::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QWidget::event(event);
}

void DesktopTabPlaceholder::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setFont(theme.font(theme.text.headlineSmall));
    p.setPen(theme.scheme.primary);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace tavimo
