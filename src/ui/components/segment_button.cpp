/*
 * Draws a checkable push button as one piece of a segmented row, with all colours taken from the
 * theme in force. Each paint asks segmentNeighbours() which sides touch a sibling, and
 * segmentPath() turns the answer into an outline that is round at free ends and square at joins.
 * Nothing about the neighbours is stored, so the shape depends on the siblings' geometry and
 * hidden state at the moment of painting.
 */
#include "ui/components/segment_button.h"

#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include "ui/components/box_decoration.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace tavimo {

namespace {
constexpr int segmentHeight = 36;
constexpr int horizontalPadding = 16;

// Whether a segment of the same choice sits against this one's left or right edge: the group's
// outer ends are round and the joins between segments square.
std::pair<bool, bool> segmentNeighbours(const SegmentButton &self)
{
    bool left = false, right = false;
    // Without a parent there are no siblings to join, so both ends stay round.
    if (!self.parentWidget())
        return {left, right};
    const QRect me = self.geometry();
    for (const auto *other : self.parentWidget()->findChildren<SegmentButton *>(Qt::FindDirectChildrenOnly)) {
        // Hidden segments and those on another row do not count: a row that wraps gets round ends
        // on each line.
        if (other == &self || other->isHidden() || other->geometry().top() != me.top())
            continue;
        // QRect::right() is left + width - 1, hence the + 1: a segment at x 0, 80 wide, ends at 79
        // and meets one at 80 with a difference of 0. One pixel of gap or overlap still counts as
        // joined.
        left = left || std::abs(other->geometry().right() + 1 - me.left()) <= 1;
        right = right || std::abs(me.right() + 1 - other->geometry().left()) <= 1;
    }
    return {left, right};
}

// A box with round ends where no segment joins it.
QPainterPath segmentPath(const QRectF &box, bool joinedLeft, bool joinedRight)
{
    const double r = box.height() / 2;
    QPainterPath path = BoxDecoration::roundedPath(box, r);
    // Adding the square-cornered left half covers the two round corners there and leaves the right
    // end as it was.
    if (joinedLeft)
        path = path.united([&] { QPainterPath p; p.addRect(box.adjusted(0, 0, -box.width() / 2, 0)); return p; }());
    if (joinedRight)
        path = path.united([&] { QPainterPath p; p.addRect(box.adjusted(box.width() / 2, 0, 0, 0)); return p; }());
    // Merges the pieces into one outline, so that the pen does not trace edges inside the shape.
    return path.simplified();
}
} // namespace

SegmentButton::SegmentButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize SegmentButton::sizeHint() const
{
    // Measured in bold because paintEvent() sets the checked text in bold; the width then stays
    // the same when the choice changes.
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
    // Half a pixel inwards puts the 1 px outline, which is centred on the path, wholly inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto [joinedLeft, joinedRight] = segmentNeighbours(*this);
    const QPainterPath shape = segmentPath(box, joinedLeft, joinedRight);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(isChecked() ? c.primary : (underMouse() ? c.surfaceContainerHigh : QColor(Qt::transparent)));
    p.drawPath(shape);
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
        // The focus ring keeps the same joins, 2 px further in, so it runs parallel to the
        // outline.
        p.drawPath(segmentPath(box.adjusted(2, 2, -2, -2), joinedLeft, joinedRight));
    }
}

} // namespace tavimo
