/*
 * Paints a star and a rating rounded to one decimal in a themed badge box. The size hint and the
 * painting share the same star size, gap, insets and labelMedium font at weight 700, so they have
 * to change together. A new rating forgets the kept look, then asks for layout and repaint, while
 * an equal one does nothing.
 */
#include "ui/components/rating_badge.h"

#include "ui/components/badge_look.h"
#include "ui/components/box_decoration.h"
#include "ui/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tavimo {

namespace {
QPainterPath starPath(QRectF box)
{
    QPainterPath path;
    const QPointF c = box.center();
    // In a box 14 wide, the points lie 6.3 from the centre and the notches between them 2.835.
    const double outer = box.width() * 0.45, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, begin straight above the centre, since y grows downwards
        // and -pi/2 points up. Even corners are points and odd ones notches, which makes a star of
        // five points.
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double r = i % 2 == 0 ? outer : inner;
        const QPointF pt(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}
} // namespace

RatingBadge::RatingBadge(double rating, QWidget *parent) : ThemedWidget(parent), m_rating(rating)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RatingBadge::setRating(double rating)
{
    if (rating == m_rating)
        return;
    m_rating = rating;
    forgetLook();
    updateGeometry();
    update();
}

QString RatingBadge::ratingText(double rating)
{
    // std::round takes halves away from zero: 8.25 becomes 82.5, then 83, and is shown as "8.3".
    return QString::number(std::round(rating * 10) / 10, 'f', 1);
}

QSize RatingBadge::sizeHint() const
{
    const AppTheme &theme = ThemeScope::of(this);
    const QFontMetricsF fm(theme.font(theme.text.labelMedium.withWeight(700)));
    const double w = starSize + gap + fm.horizontalAdvance(ratingText(m_rating)) + 2 * BadgeLook::horizontalInset;
    const double h = std::max(starSize, fm.height()) + 2 * BadgeLook::verticalInset;
    // Rounded up, with one pixel to spare, so that fractions of the text width do not cut off the
    // last digit.
    return QSize(int(std::ceil(w)) + 1, int(std::ceil(h)));
}

void RatingBadge::paintEvent(QPaintEvent *)
{
    paintKept([this](QPainter &p) {
        const AppTheme &theme = ThemeScope::of(this);
        const BadgeLook look = BadgeLook::of(theme, BadgeLook::Kind::Rating);
        p.setRenderHint(QPainter::Antialiasing);
        BoxDecoration{look.background, std::nullopt, look.outline, BadgeLook::radius, {}}.paint(p, rect());
        // Centred in the real height, which a tall font can make greater than the star.
        const QRectF star(BadgeLook::horizontalInset, (height() - starSize) / 2, starSize, starSize);
        p.fillPath(starPath(star), look.star);
        p.setFont(theme.font(theme.text.labelMedium.withWeight(700)));
        p.setPen(look.text);
        // For a QRectF, right() is exactly x plus width, so the text starts a full gap after the
        // star.
        p.drawText(QRectF(star.right() + gap, 0, width() - star.right() - gap, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, ratingText(m_rating));
    });
}

} // namespace tavimo
