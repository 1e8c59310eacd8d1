/*
 * Turns mouse, keyboard and focus events into tap and long-press callbacks and a highlight. A left
 * press starts the timer, and whichever comes first, its timeout or the release, decides between
 * long press and tap. The pressed, hovered and focus states feed paintHighlight(), so each handler
 * that changes one asks for a repaint.
 */
#include "ui/components/tappable_tile.h"

#include "ui/components/box_decoration.h"
#include "ui/components/style_colors.h"
#include "ui/theme_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tavimo {

TappableTile::TappableTile(QWidget *parent) : ThemedWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (!m_pressed || !m_onLongPress)
            return;
        // Set before the callback so that the release that follows does not also count as a tap.
        m_longPressed = true;
        m_onLongPress();
    });
}

void TappableTile::paintHighlight(QPainter &p) const
{
    const ColorScheme &c = ThemeScope::of(this).scheme;
    // One state wins, the strongest first: a tile that is pressed, focused and hovered gets 0.12,
    // not a sum.
    double opacity = 0;
    if (m_pressed)
        opacity = 0.12;
    else if (hasFocus())
        opacity = 0.10;
    else if (m_hovered)
        opacity = 0.08;
    if (opacity <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(BoxDecoration::roundedPath(rect(), highlightRadius()), withOpacity(c.onSurface, opacity));
    p.restore();
}

void TappableTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return ThemedWidget::mousePressEvent(event);
    m_pressed = true;
    m_longPressed = false;
    // Without a long-press callback the timer never starts, so a press held for any length still
    // ends as a tap.
    if (m_onLongPress)
        m_longPress.start();
    update();
}

void TappableTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return ThemedWidget::mouseReleaseEvent(event);
    // The press is closed and the timer stopped before the callback runs, so the tap handler finds
    // the tile at rest.
    m_pressed = false;
    m_longPress.stop();
    update();
    // Releasing outside the tile cancels the tap.
    if (!m_longPressed && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void TappableTile::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Only unmodified keys tap; combinations such as Ctrl+Return go on to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select)
        && event->modifiers() == Qt::NoModifier) {
        if (m_onTap)
            m_onTap();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void TappableTile::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void TappableTile::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void TappableTile::focusInEvent(QFocusEvent *)
{
    update();
}

void TappableTile::focusOutEvent(QFocusEvent *)
{
    update();
}

} // namespace tavimo
