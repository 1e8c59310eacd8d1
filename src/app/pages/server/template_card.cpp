/*
 * Paints a rounded card in the theme's colours and restores the painter's state afterwards.
 */
#include "app/pages/server/template_card.h"

#include "ui/app_theme.h"

#include <QPainter>

namespace tavimo {

void paintTemplateCard(QPainter &painter, const QRectF &rect, const AppTheme &theme)
{
    const RoundedShape &shape = theme.cardShape;
    // A pen is centred on its path: a 2 px side needs an inset of 1 to keep its outer edge within
    // rect.
    const double inset = shape.side ? shape.side->width / 2 : 0;
    const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(shape.side ? QPen(shape.side->color, shape.side->width) : QPen(Qt::NoPen));
    painter.setBrush(theme.cardColor.isValid() ? theme.cardColor : theme.fill);
    painter.drawRoundedRect(box, shape.radius, shape.radius);
    painter.restore();
}

} // namespace tavimo
