/*
 * Draws a decorated box behind a child and switches it between two looks as focus enters or leaves
 * the child's controls. The application's focusChanged signal drives onFocusChanged, which updates
 * m_focused and starts the scale animation; paintEvent then picks its colours from m_focused and
 * its box from the decoration.
 */
#include "app/tv/tv_focus_frame.h"

#include "app/tv/tv_focus_decoration.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace tavimo {

namespace {
// Pixels kept free on each side for growth. A box 200 wide at scale 1.03 needs 3 of them on the
// left and right.
constexpr int growthRoom = 6;
} // namespace

TvFocusFrame::TvFocusFrame(QWidget *child, Options options, QWidget *parent)
    : ThemedWidget(parent), m_options(std::move(options)), m_decoration(new TvFocusDecoration(this))
{
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_options.padding + QMargins(growthRoom, growthRoom, growthRoom, growthRoom));
    if (child)
        layout->addWidget(child);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
}

void TvFocusFrame::onFocusChanged(QWidget *now)
{
    const bool inside = now && isAncestorOf(now);
    // Comes before the early return so that moving between two controls inside the frame centres
    // it again.
    if (inside)
        TvFocusDecoration::ensureCentred(this);
    if (inside == m_focused)
        return;
    m_focused = inside;
    // targetScale() reads m_focused, so the flag has to be set first.
    m_decoration->animateScale(targetScale());
    update();
}

void TvFocusFrame::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = ThemeScope::of(this);
    BoxDecoration d;
    d.fill = m_focused ? m_options.focusedBackgroundColor : m_options.backgroundColor;
    d.radius = m_options.borderRadius;
    d.outline = m_focused ? BorderSide{m_options.focusedBorderColor, m_options.focusedBorderWidth}
                          : BorderSide{m_options.borderColor, m_options.borderWidth};
    if (m_focused)
        d.shadows = TvFocusDecoration::glow(theme);
    // Takes off the same room that the layout margins add, so the unscaled box surrounds the child
    // and its padding.
    const QRectF base = QRectF(rect()).adjusted(growthRoom, growthRoom, -growthRoom, -growthRoom);
    QPainter p(this);
    d.paint(p, m_decoration->scaledBox(base));
}

} // namespace tavimo
