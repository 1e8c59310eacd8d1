/*
 * Replaces a check box's drawing with a track and thumb while leaving its state handling to
 * QCheckBox. trackRect() fixes where the track lies, and the thumb, focus ring and text are all
 * placed from it, while sizeHint() reserves matching room.
 */
#include "ui/components/switch.h"

#include "ui/components/kit_field_look.h"
#include "ui/inherited_scope.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavimo {

namespace {
constexpr int textGap = 10;
constexpr double disabledAlpha = 0.38;

QColor faded(QColor c, bool enabled)
{
    // Scales the colour's own alpha, so a translucent colour stays fainter than a solid one: 0.5
    // becomes 0.19.
    if (!enabled)
        c.setAlphaF(c.alphaF() * disabledAlpha);
    return c;
}
} // namespace

Switch::Switch(QWidget *parent) : QCheckBox(parent) { setCursor(Qt::PointingHandCursor); }

Switch::Switch(const QString &text, QWidget *parent) : QCheckBox(text, parent) { setCursor(Qt::PointingHandCursor); }

QSize Switch::sizeHint() const
{
    // The 4 px are the 2 px margins beside the track, the left one being where trackRect() starts.
    int width = trackWidth + 4;
    if (!text().isEmpty())
        width += textGap + fontMetrics().horizontalAdvance(text());
    return QSize(width, std::max(trackHeight + 4, fontMetrics().height()));
}

QSize Switch::minimumSizeHint() const { return sizeHint(); }

bool Switch::event(QEvent *event)
{
    // A change in the inherited scope, such as a new theme, needs only a repaint since colours are
    // looked up while painting.
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QCheckBox::event(event);
}

QRectF Switch::trackRect() const
{
    return QRectF(2, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
}

// The whole widget toggles the switch, text and empty space included, instead of the area the
// style assigns to a check box.
bool Switch::hitButton(const QPoint &pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent *)
{
    // On a player panel of its own brightness the switch takes that brightness's colours.
    const ColorScheme &c = themeOnSurface(this, palette()).scheme;
    const bool on = isChecked();
    const bool enabled = isEnabled();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF track = trackRect();
    const double radius = track.height() / 2;
    p.setPen(on ? Qt::NoPen : QPen(faded(c.outline, enabled), 2));
    p.setBrush(faded(on ? c.primary : c.surfaceContainerHighest, enabled));
    // When off, the 2 px pen is centred on the edge, so the box shrinks by 1 px to keep the
    // outline inside the track.
    p.drawRoundedRect(on ? track : track.adjusted(1, 1, -1, -1), radius, radius);

    // The thumb grows when on, as the theme's switches do.
    const double thumb = on ? track.height() - 6 : track.height() - 10;
    // With a 44 x 24 track starting at x 2, the centre is at 34 when on and at 14 when off; the
    // thumb is 18 px across when on and 14 when off.
    const double cx = on ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(faded(on ? c.onPrimary : c.outline, enabled));
    p.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.primary, 2));
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }

    if (!text().isEmpty()) {
        p.setPen(faded(c.onSurface, enabled));
        // The text starts at 2 + 44 + 10 = 56, which at the hinted width leaves it 2 px more than
        // it needs.
        const QRectF textRect(track.right() + textGap, 0, width() - track.right() - textGap, height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace tavimo
