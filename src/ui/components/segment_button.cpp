#include "ui/components/segment_button.h"

#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QPainter>

namespace tavimo {

namespace {
constexpr int segmentHeight = 36;
constexpr int horizontalPadding = 16;
} // namespace

SegmentButton::SegmentButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize SegmentButton::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    return QSize(QFontMetrics(bold).horizontalAdvance(text()) + 2 * horizontalPadding, segmentHeight);
}

bool SegmentButton::event(QEvent *event)
{
    if (event->type() == InheritedScope::changeEventType()) {
        update();
        return true;
    }
    return QPushButton::event(event);
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = ThemeScope::of(this).scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(isChecked() ? c.primary : (underMouse() ? c.surfaceContainerHigh : QColor(Qt::transparent)));
    p.drawRect(box);
    QFont f = font();
    f.setBold(isChecked());
    p.setFont(f);
    QColor text = isChecked() ? c.onPrimary : c.onSurface;
    if (!isEnabled())
        text.setAlphaF(0.38);
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, this->text());
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(isChecked() ? c.onPrimary : c.primary, 2));
        p.drawRect(box.adjusted(2, 2, -2, -2));
    }
}

} // namespace tavimo
