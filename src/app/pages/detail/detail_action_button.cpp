/*
 * Paints a pill-shaped button by hand and animates it from the content and fill of an earlier
 * button. The caller takes contentKey() from the old button and passes it to switchFrom() on the
 * new one, which parses it and starts up to two animations. Their ticks only request repaints;
 * paintEvent() reads the current values and blends the old and new looks. Once the content switch
 * finishes, the old content is dropped and the plain state is painted.
 */
#include "app/pages/detail/detail_action_button.h"

#include "ui/components/material_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tavimo {

namespace {

constexpr int padX = 14;
constexpr int padY = 10;
constexpr int actionGlyphSize = 18;
constexpr int iconGap = 6;

// Linear blend per channel, alpha included: t = 0 gives a, t = 1 gives b, and alpha 87 to 214 at t
// = 0.5 lands near 150. t must stay within 0 to 1 to keep the channels in range.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Disabled wins over hovered in both styles, so a disabled button never lights up under the
// pointer.
QColor fillOf(bool primary, bool hovered, bool enabled)
{
    if (primary)
        return !enabled ? QColor(31, 159, 117, 110) : hovered ? QColor(41, 179, 133, 230) : QColor(31, 159, 117, 214);
    return hovered && enabled ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 87);
}

// The primary border is fully transparent rather than absent, so a change of style can fade the
// hairline through mix().
QColor borderOf(bool primary) { return primary ? QColor(0, 0, 0, 0) : QColor(255, 255, 255, 51); }

} // namespace

DetailActionButton::DetailActionButton(QString icon, QString label, bool primary, QWidget *parent)
    : QPushButton(label, parent), m_content{std::move(icon), std::move(label)},
      m_primary(primary), m_previousPrimary(primary), m_switch(new QVariantAnimation(this)),
      m_decoration(new QVariantAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which paintEvent() needs since it reads
    // the hover state only while painting.
    setAttribute(Qt::WA_Hover);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    m_switch->setDuration(switchMs);
    m_switch->setStartValue(0.0);
    m_switch->setEndValue(1.0);
    m_decoration->setDuration(decorationMs);
    m_decoration->setEasingCurve(QEasingCurve::OutCubic);
    m_decoration->setStartValue(0.0);
    m_decoration->setEndValue(1.0);
    connect(m_switch, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The old content is needed only while the switch runs; the last update() paints the new
    // content at full size.
    connect(m_switch, &QVariantAnimation::finished, this, [this] {
        m_previous.reset();
        update();
    });
    connect(m_decoration, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QString DetailActionButton::contentKey() const
{
    return m_content.icon + u'|' + m_content.label + u'|' + (m_primary ? u"true"_qs : u"false"_qs);
}

// Does nothing for an empty or unchanged key, or for one that does not split into exactly three
// parts, so a label with its own "|" switches without animation.
void DetailActionButton::switchFrom(const QString &previousKey)
{
    const QStringList parts = previousKey.split(u'|');
    if (previousKey.isEmpty() || previousKey == contentKey() || parts.size() != 3)
        return;
    m_switchedFrom = previousKey;
    m_previous = Content{parts[0], parts[1]};
    m_previousPrimary = parts[2] == u"true";
    m_switch->start();
    // The fill animation runs only when the style differs; otherwise both ends of the blend would
    // be the same colour.
    if (m_previousPrimary != m_primary)
        m_decoration->start();
}

int DetailActionButton::contentWidth(const Content &content) const
{
    const int label = fontMetrics().horizontalAdvance(content.label);
    return content.icon.isEmpty() ? label : actionGlyphSize + iconGap + label;
}

// A 40 px label with an icon needs 18 + 6 + 40 = 64, plus 28 of padding, so 92 wide. With a font
// height of 16 the glyph decides the height: 18 + 20 = 38.
QSize DetailActionButton::sizeHint() const
{
    return {2 * padX + contentWidth(m_content), std::max(actionGlyphSize, fontMetrics().height()) + 2 * padY};
}

void DetailActionButton::paintContent(QPainter &p, const Content &content, double opacity, double scale) const
{
    if (opacity <= 0 || scale <= 0)
        return;
    p.save();
    p.setOpacity(opacity * (isEnabled() ? 1.0 : 0.45));
    const QPointF c = QRectF(rect()).center();
    // Moving the centre to the origin and back makes the content scale about the middle of the
    // button instead of its top left corner.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    const int w = contentWidth(content);
    int x = (width() - w) / 2;
    p.setPen(Qt::white);
    if (!content.icon.isEmpty()) {
        MaterialIcons::paint(p, content.icon, QRectF(x, (height() - actionGlyphSize) / 2.0, actionGlyphSize, actionGlyphSize), Qt::white);
        x += actionGlyphSize + iconGap;
    }
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, content.label);
    p.restore();
}

void DetailActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse() && isEnabled();
    QColor fill = fillOf(m_primary, hovered, isEnabled());
    QColor border = borderOf(m_primary);
    if (m_decoration->state() == QAbstractAnimation::Running) {
        const double t = m_decoration->currentValue().toDouble();
        // The old fill is computed with the present hover and enabled state, so only the change of
        // style is blended.
        fill = mix(fillOf(m_previousPrimary, hovered, isEnabled()), fill, t);
        border = mix(borderOf(m_previousPrimary), border, t);
    }
    // The half pixel inset keeps the 1 px outline inside the widget and centred on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(shape, fill);
    if (border.alpha() > 0) {
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }
    if (m_previous && m_switch->state() == QAbstractAnimation::Running) {
        // The switch value is linear because each direction applies its own curve here. At t = 0.5
        // both give 0.875, since 1 - 0.5³ holds for either one, so old and new content overlap
        // strongly midway.
        const double t = m_switch->currentValue().toDouble();
        // In on an ease-out curve, out on an ease-in one.
        const double in = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        const double out = 1.0 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
        paintContent(p, *m_previous, out, out);
        paintContent(p, m_content, in, in);
        return;
    }
    paintContent(p, m_content, 1.0, 1.0);
}

} // namespace tavimo
