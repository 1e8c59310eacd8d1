// The screen's own events: showing, resizing, the backdrop's paint and the keys.
#include "app/pages/local_playback/player_screen.h"

#include "app/pages/local_playback/local_screen_input.h"
#include "ui/color/color_scheme.h"
#include "ui/theme_scope.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadialGradient>
#include <QTextEdit>

namespace tavimo {

// Both layouts are built once and only refreshed afterwards, so each show renders again to catch
// up with the controller's state. Focus is taken last, so that key events reach the handlers
// below. The one case left out is the state's full screen while remote keys are inactive.
void PlayerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    attachRoute();
    render();
    if (!m_controller->state().fullScreen() || m_controller->chrome().remoteKeysActive())
        setFocus();
}

void PlayerScreen::resizeEvent(QResizeEvent *event)
{
    // The side panel is among the children placed with setGeometry, which no Qt layout moves, so
    // each new size needs a relayout.
    QWidget::resizeEvent(event);
    relayout();
}

void PlayerScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const PlayerScreenController &c = *m_controller;
    // Either kind of full screen gets plain black, so no glow or disc shows around the picture.
    if (c.state().fullScreen() || c.chrome().desktopFullscreen()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // A soft glow a little left of and above the middle, and two faint discs at the corners.
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), scheme.surface);
    // At 1000 by 600 the centre is (420, 228) and the radius 600. Beyond the radius the gradient
    // stays transparent and leaves the surface colour as it is.
    const QPointF centre(width() * 0.42, height() * 0.38);
    QRadialGradient glow(centre, std::max(width(), height()) * 1.2 / 2);
    QColor tint = scheme.primary;
    tint.setAlphaF(0.16);
    glow.setColorAt(0, tint);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), glow);
    QColor disc = scheme.primary;
    disc.setAlphaF(0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    // Each disc is centred on a corner, so only a quarter of it falls inside the widget.
    p.drawEllipse(QPointF(0, 0), 150, 150);
    p.drawEllipse(QPointF(width(), height()), 170, 170);
}

namespace {

// Looks at the focus of the whole application, not just of this screen. Without a focused widget
// each cast yields null and the answer is false. Spin boxes are listed because they take typing
// without being a QLineEdit.
bool editableTextFocused()
{
    QWidget *w = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
        || qobject_cast<QAbstractSpinBox *>(w);
}

} // namespace

void PlayerScreen::keyReleaseEvent(QKeyEvent *event)
{
    if (m_input->handleKeyEvent(*event, editableTextFocused(), hasFocus())) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PlayerScreen::keyPressEvent(QKeyEvent *event)
{
    // The input handler has first say on each key, Escape included. The fallback below sees only
    // what it declined, and the rest goes to QWidget, which lets it travel on to the parent.
    if (m_input->handleKeyEvent(*event, editableTextFocused(), hasFocus())) {
        event->accept();
        return;
    }
    // Borderless full screen can always be left, whatever became of playback.
    if (event->key() == Qt::Key_Escape && m_controller->chrome().desktopFullscreen()) {
        m_controller->chrome().toggleDesktopFullscreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavimo
