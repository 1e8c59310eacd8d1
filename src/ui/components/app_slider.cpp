/*
 * Lets the user pick a double by pointer or arrow keys and paints it as a filled track with a
 * thumb. fraction() maps the value to a place on the track for painting, and valueAt() maps a
 * pointer position back to a value. User input goes through change(), which stores the value and
 * reports it only if it differs; setValue() reports nothing, so an owner can write a value back
 * from its callback without a loop. The end callback follows the release of a drag and each arrow
 * key handled.
 */
#include "ui/components/app_slider.h"

#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tavimo {

namespace {
constexpr double thumbRadius = 10;
constexpr double trackHeight = 4;
} // namespace

AppSlider::AppSlider(double value, double min, double max, Callback onChanged, QWidget *parent)
    : ThemedWidget(parent), m_value(value), m_min(min), m_max(max), m_onChanged(std::move(onChanged))
{
    // Strong focus comes by click as well as by Tab, so the arrow keys work right after a press.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AppSlider::setValue(double value)
{
    m_value = value;
    update();
}

void AppSlider::setLabel(std::optional<QString> label)
{
    m_label = std::move(label);
    update();
}

QSize AppSlider::sizeHint() const
{
    return QSize(200, 48);
}

QRectF AppSlider::trackRect() const
{
    // The inset leaves room for the thumb at both ends: at 200 by 48 the track runs from x 14 to
    // 186 with its top at 22. Below a width of 28 the track's width is held at 0.
    return QRectF(thumbRadius + 4, height() / 2.0 - trackHeight / 2, std::max(0.0, width() - 2 * (thumbRadius + 4)),
                  trackHeight);
}

double AppSlider::fraction() const
{
    // An empty or reversed range reads as 0, which also avoids a division by zero.
    if (m_max <= m_min)
        return 0;
    return std::clamp((m_value - m_min) / (m_max - m_min), 0.0, 1.0);
}

double AppSlider::valueAt(double x) const
{
    const QRectF track = trackRect();
    // Positions beyond the ends clamp to them, and a track without width gives the minimum. With a
    // range of 0 to 10 on a track from 14 to 186, x 100 gives t 0.5 and the value 5.
    double t = track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0.0;
    if (m_divisions && *m_divisions > 0)
        t = std::round(t * *m_divisions) / *m_divisions;
    // Snapping was done on the fraction, so steps count from the minimum: with 4 divisions, t 0.6
    // becomes 2.4, rounds to 2 and ends as 0.5.
    return m_min + t * (m_max - m_min);
}

void AppSlider::change(double value)
{
    // While a drag stays within one division the snapped value repeats, and the callback is not
    // run again.
    if (value == m_value)
        return;
    // Stored before the callback runs, so value() already gives the new value inside it.
    m_value = value;
    update();
    if (m_onChanged)
        m_onChanged(value);
}

void AppSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    change(valueAt(event->position().x()));
    // The halo and label depend on m_dragging, so a press that leaves the value as it was still
    // needs a repaint.
    update();
}

void AppSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        change(valueAt(event->position().x()));
}

void AppSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    // Cleared before the end callback, which therefore sees dragging() as false. The callback runs
    // even if the drag changed nothing.
    m_dragging = false;
    update();
    if (m_onChangeEnd)
        m_onChangeEnd(m_value);
}

void AppSlider::keyPressEvent(QKeyEvent *event)
{
    // Without divisions a key press moves a twentieth of the range, so 0.5 in a range of 0 to 10.
    const int steps = m_divisions && *m_divisions > 0 ? *m_divisions : 20;
    const double step = (m_max - m_min) / steps;
    double next = m_value;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down)
        next = std::max(m_min, m_value - step);
    else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up)
        next = std::min(m_max, m_value + step);
    else
        return ThemedWidget::keyPressEvent(event);
    change(next);
    if (m_onChangeEnd)
        m_onChangeEnd(m_value);
}

void AppSlider::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    const ColorScheme &c = theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double x = track.left() + fraction() * track.width();
    const QColor active = fillColor();
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
    // Painted before the active fill, which covers it up to the thumb; only the part beyond the
    // value shows paler. The range check guards the division.
    if (m_secondary && m_max > m_min) {
        const double t = std::clamp((*m_secondary - m_min) / (m_max - m_min), 0.0, 1.0);
        p.setBrush(withOpacity(active, 0.38));
        p.drawRoundedRect(QRectF(track.left(), track.top(), t * track.width(), track.height()), trackHeight / 2,
                          trackHeight / 2);
    }
    p.setBrush(active);
    p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), trackHeight / 2,
                      trackHeight / 2);
    // Beyond 100 divisions the ticks are left out, but valueAt() still snaps to them.
    if (m_divisions && *m_divisions > 0 && *m_divisions <= 100) {
        for (int i = 0; i <= *m_divisions; ++i) {
            const double tx = track.left() + track.width() * i / *m_divisions;
            // Ticks up to the thumb lie on the active fill and the others on the bare track, so
            // each side takes its own colour.
            p.setBrush(withOpacity(tx <= x ? c.onPrimary : c.onSurfaceVariant, 0.54));
            p.drawEllipse(QPointF(tx, track.center().y()), 1, 1);
        }
    }
    if (hasFocus() || m_dragging) {
        p.setBrush(withOpacity(c.primary, 0.12));
        p.drawEllipse(QPointF(x, track.center().y()), thumbRadius * 2, thumbRadius * 2);
    }
    p.setBrush(active);
    p.drawEllipse(QPointF(x, track.center().y()), thumbRadius, thumbRadius);
    if (m_dragging && m_label && !m_label->isEmpty()) {
        p.setFont(theme.font(theme.text.labelLarge));
        const QRectF bubble = p.fontMetrics().boundingRect(*m_label).adjusted(-8, -4, 8, 4);
        QRectF at(QPointF(0, 0), bubble.size());
        at.moveCenter(QPointF(x, track.center().y() - thumbRadius - bubble.height() / 2 - 2));
        // A widget cannot paint outside itself, so the bubble is pushed back inside. At a height
        // of 48 a bubble 24 high would start at -12; it moves to 0 and covers the top of the
        // thumb, which is why it is painted last.
        at.moveLeft(std::clamp(at.left(), 0.0, std::max(0.0, width() - at.width())));
        at.moveTop(std::max(0.0, at.top()));
        p.setBrush(c.primary);
        p.drawRoundedRect(at, at.height() / 2, at.height() / 2);
        p.setPen(c.onPrimary);
        p.drawText(at, Qt::AlignCenter, *m_label);
    }
}

void AppSlider::setTrackRole(QColor ColorScheme::*role)
{
    m_trackRole = role;
    update();
}

QColor AppSlider::fillColor() const
{
    const ColorScheme &c = ThemeScope::of(this).scheme;
    return isEnabled() ? c.primary : withOpacity(c.onSurface, 0.38);
}

QColor AppSlider::trackColor() const
{
    const ColorScheme &c = ThemeScope::of(this).scheme;
    // A null role means none was chosen. A role whose colour is invalid in this scheme falls
    // through to the same defaults.
    if (m_trackRole && (c.*m_trackRole).isValid())
        return c.*m_trackRole;
    // The outline stands out from every surface a slider lies on, so the whole length reads
    // (a container tone sits one step from the panel and vanishes into it).
    if (c.outline.isValid())
        return c.outline;
    return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.secondary;
}

void AppSlider::setSecondaryValue(std::optional<double> value)
{
    if (m_secondary == value)
        return;
    m_secondary = value;
    update();
}

void AppSlider::setRange(double min, double max)
{
    if (m_min == min && m_max == max)
        return;
    // The value is not clamped: 8 under a new range of 0 to 5 paints a full track, while value()
    // still returns 8.
    m_min = min;
    m_max = max;
    update();
}

} // namespace tavimo
