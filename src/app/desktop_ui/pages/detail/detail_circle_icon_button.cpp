/*
 * Paints a rounded icon button whose border and fill blend between normal and hover colours, while
 * the icon colour depends on the active flag given at construction. Enter and leave events only
 * switch the fade; paintEvent() asks it for the current mix.
 */
#include "app/desktop_ui/pages/detail/detail_circle_icon_button.h"

#include "app/desktop_ui/pages/detail/detail_hover_fade.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"

#include <QPainter>

namespace tavimo {

DetailCircleIconButton::DetailCircleIconButton(DetailGlyph glyph, bool active, bool tappable, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_active(active), m_hover(new DetailHoverFade(this))
{
    setFixedSize(52, 52);
    // The tappable flag changes the cursor only; the button stays enabled either way.
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void DetailCircleIconButton::enterEvent(QEnterEvent *event)
{
    m_hover->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void DetailCircleIconButton::leaveEvent(QEvent *event)
{
    m_hover->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void DetailCircleIconButton::paintEvent(QPaintEvent *)
{
    const EpisodeDetailColors &c = EpisodeDetailColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_hover->mix(c.border, c.accent), 1));
    p.setBrush(m_hover->mix(c.surface, c.surfaceHover));
    // The half-pixel inset keeps the 1-pixel border wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // A 24-pixel icon at 14 is centred, as 14 + 24 + 14 = 52.
    paintDetailGlyph(p, m_glyph, QRectF(14, 14, 24, 24), m_active ? c.iconActive : c.textSecondary);
}

} // namespace tavimo
