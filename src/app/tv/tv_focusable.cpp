/*
 * Turns focus, key and mouse events into a highlighted tile and a call to onPressed. Focus events
 * go through setFocusedState, which centres the tile, starts the scale animation and repaints;
 * paintEvent draws the box from tileRect in the colour from currentBackground. Keys and clicks
 * meet in activate, which checks that the tile may act. The focus policy follows the enabled
 * state, both at construction and in changeEvent.
 */
#include "app/tv/tv_focusable.h"

#include "app/tv/tv_focus_decoration.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tavimo {

namespace {
// Room kept around the child so the focused tile can grow without leaving the view.
constexpr int focusGrowthRoom = 6;
} // namespace

TvFocusable::TvFocusable(QWidget *child, Options options, QWidget *parent)
    : ThemedWidget(parent), m_options(std::move(options)), m_decoration(new TvFocusDecoration(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_options.padding + QMargins(focusGrowthRoom, focusGrowthRoom, focusGrowthRoom, focusGrowthRoom));
    if (child) {
        layout->addWidget(child);
        // The tile takes the focus, not what it holds.
        child->setFocusPolicy(Qt::NoFocus);
    }
    setEnabled(m_options.enabled);
    // Set here as well as in changeEvent, because setEnabled(true) on an already enabled widget
    // sends no change event.
    setFocusPolicy(m_options.enabled ? Qt::StrongFocus : Qt::NoFocus);
}

double TvFocusable::focusedScaleFor(double scale)
{
    // An interface scale of 1 gives 1.04 and a scale of 1.5 gives 1.05.
    return 1.04 + (scale - 1) * 0.02;
}

double TvFocusable::targetScale() const
{
    return m_focused ? focusedScaleFor(uiScale(this)) : 1.0;
}

double TvFocusable::currentScale() const
{
    return m_decoration->scale();
}

QColor TvFocusable::currentBackground() const
{
    const AppTheme &theme = ThemeScope::of(this);
    if (m_focused)
        return m_options.focusedBackgroundColor.value_or(TvFocusDecoration::defaultFocusedBackground(theme));
    return m_options.backgroundColor.value_or(TvFocusDecoration::defaultBackground(theme));
}

bool TvFocusable::activate()
{
    // The result tells the caller whether onPressed ran; a disabled tile or one without a callback
    // returns false.
    if (!isEnabled() || !m_options.onPressed)
        return false;
    m_options.onPressed();
    return true;
}

void TvFocusable::setFocusedState(bool focused)
{
    // Done even when the state is unchanged, so a repeated focus event still brings the tile back
    // to the middle.
    if (focused)
        TvFocusDecoration::ensureCentred(this);
    if (focused == m_focused)
        return;
    m_focused = focused;
    // targetScale() depends on m_focused, so this must follow the assignment.
    m_decoration->animateScale(targetScale());
    update();
}

QRectF TvFocusable::tileRect() const
{
    const QRectF base = QRectF(rect()).adjusted(focusGrowthRoom, focusGrowthRoom, -focusGrowthRoom, -focusGrowthRoom);
    return m_decoration->scaledBox(base);
}

void TvFocusable::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    BoxDecoration d;
    d.fill = currentBackground();
    d.radius = m_options.borderRadius;
    if (m_focused)
        d.shadows = TvFocusDecoration::glow(theme);
    QPainter p(this);
    d.paint(p, tileRect());
}

void TvFocusable::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool activates = key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter
        || key == Qt::Key_Space;
    // Qt marks the number pad's Enter with KeypadModifier; without removing it that key would fail
    // the test for no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (activates && mods == Qt::NoModifier) {
        // The key is consumed even if activate() returns false. Combinations such as Ctrl+Enter go
        // to the base class instead.
        activate();
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

void TvFocusable::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the view cancels the click. The area tested is the whole view, including
    // the growth room.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void TvFocusable::focusInEvent(QFocusEvent *event)
{
    setFocusedState(true);
    ThemedWidget::focusInEvent(event);
}

void TvFocusable::focusOutEvent(QFocusEvent *event)
{
    setFocusedState(false);
    ThemedWidget::focusOutEvent(event);
}

void TvFocusable::showEvent(QShowEvent *event)
{
    ThemedWidget::showEvent(event);
    // Autofocus happens once per tile, so showing it again does not pull focus back. A tile that
    // is disabled when shown leaves the flag unset and can still take focus at a later show.
    if (m_options.autofocus && !m_autofocusDone && isEnabled()) {
        m_autofocusDone = true;
        QPointer<TvFocusable> self(this);
        // Waits for the event loop, so focus is requested after the current show handling has
        // finished.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->setFocus(Qt::OtherFocusReason);
        });
    }
}

void TvFocusable::changeEvent(QEvent *event)
{
    // Qt also sends this event when an ancestor is enabled or disabled, and isEnabled() takes
    // ancestors into account, so the policy follows both.
    if (event->type() == QEvent::EnabledChange)
        setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    ThemedWidget::changeEvent(event);
}

} // namespace tavimo
