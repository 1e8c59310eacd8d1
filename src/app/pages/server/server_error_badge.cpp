/*
 * Paints a small rounded label with an HTTP status code. The text is fixed at construction, and
 * badgeFont() serves both sizeHint() and paintEvent(), so the measured size fits what is drawn.
 */
#include "app/pages/server/server_error_badge.h"

#include "core/trim_text.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace tavimo {

ServerErrorBadge::ServerErrorBadge(int code, const QString &message, QWidget *parent)
    : ThemedWidget(parent), m_text(u"HTTP " + QString::number(code))
{
    const QString tip = trimText(message);
    // A blank message leaves the badge without a tooltip.
    if (!tip.isEmpty())
        setToolTip(tip);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont ServerErrorBadge::badgeFont() const
{
    QFont f = font();
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

QSize ServerErrorBadge::sizeHint() const
{
    const QFontMetrics fm(badgeFont());
    // Leaves 7 pixels on the left and right and 3 above and below the text.
    return {fm.horizontalAdvance(m_text) + 14, fm.height() + 6};
}

void ServerErrorBadge::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards keeps the 1 pixel outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme.scheme.error, 1));
    p.setBrush(theme.scheme.errorContainer);
    p.drawRoundedRect(r, 8, 8);
    p.setFont(badgeFont());
    p.setPen(theme.scheme.onErrorContainer);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace tavimo
