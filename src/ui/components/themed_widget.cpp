#include "ui/components/themed_widget.h"

#include "ui/inherited_scope.h"

#include <QPainter>

namespace tavimo {

bool ThemedWidget::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        themeChanged();
        return true;
    }
    // A widget moved under another scope takes that scope's theme; one inside a popup learns the
    // theme it is shown with as the palette the popup hands down when it opens.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange)
        themeChanged();
    return QWidget::event(event);
}

void ThemedWidget::themeChanged()
{
    forgetLook();
    updateGeometry();
    update();
}

void ThemedWidget::paintKept(const std::function<void(QPainter &)> &paint)
{
    const qreal dpr = devicePixelRatioF();
    if (m_kept.isNull() || m_kept.devicePixelRatio() != dpr || m_keptSize != size()) {
        m_keptSize = size();
        m_kept = QPixmap(size() * dpr);
        m_kept.setDevicePixelRatio(dpr);
        m_kept.fill(Qt::transparent);
        QPainter kept(&m_kept);
        paint(kept);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_kept);
}

} // namespace tavimo
