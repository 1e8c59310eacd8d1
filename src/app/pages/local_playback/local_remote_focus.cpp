#include "app/pages/local_playback/local_remote_focus.h"

#include "app/pages/local_playback/local_player_state.h"
#include "app/tv/tv_directional_focus.h"
#include "player/playback_controls.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

namespace tavimo {

namespace {

bool isRemoteArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// Controls that use the arrow keys themselves keep them.
bool usesArrows(QWidget *w)
{
    return qobject_cast<QAbstractSlider *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QLineEdit *>(w)
        || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractItemView *>(w);
}

} // namespace

LocalRemoteFocus::LocalRemoteFocus(QWidget *screen, const LocalPlayerState &state, LocalScreenChrome &chrome,
                                   PlaybackControls *transport)
    : QObject(screen), m_screen(screen), m_state(state), m_chrome(chrome), m_transport(transport)
{
    // Queued: the request runs after the repaint that shows or hides the controls, so that a
    // control being hidden never ends up with the focus.
    connect(&m_chrome, &LocalScreenChrome::focusRequested, this,
            [this](LocalScreenChrome::FocusTarget target) { apply(target); }, Qt::QueuedConnection);
    qApp->installEventFilter(this);
}

void LocalRemoteFocus::apply(LocalScreenChrome::FocusTarget target)
{
    if (!m_screen->isVisible())
        return;
    switch (target) {
    case LocalScreenChrome::FocusTarget::Surface:
        // The screen takes focus only in the desktop layout or in remote-control key mode.
        if (m_state.isDesktopCinematicMode() || m_chrome.remoteKeysActive())
            m_screen->setFocus(Qt::OtherFocusReason);
        return;
    case LocalScreenChrome::FocusTarget::PlayPause:
        if (!m_chrome.controlsVisible() || !m_transport)
            return;
        if (QToolButton *button = m_transport->playPauseButton(); button->isVisible() && button->isEnabled())
            button->setFocus(Qt::OtherFocusReason);
        return;
    }
}

bool LocalRemoteFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only the focused control's own press, inside this screen's window (sheets are windows of
    // their own); the screen's root takes its keys itself.
    if (!widget || widget == m_screen || widget != QApplication::focusWidget() || !m_screen->isVisible()
        || !m_screen->isAncestorOf(widget) || !m_chrome.remoteKeysActive())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!isRemoteArrow(key->key()) || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (usesArrows(widget))
        return false;
    QWidget *next = TvDirectionalFocus::nearest(m_screen, widget, key->key());
    const bool inTransport = m_transport && m_transport->isAncestorOf(widget);
    if (next)
        next->setFocus(Qt::OtherFocusReason);
    else if (key->key() == Qt::Key_Down && inTransport && !key->isAutoRepeat())
        m_chrome.hideControlsForRemote();
    // Taken either way: the buttons' own arrow handling would walk the tab chain instead.
    return true;
}

} // namespace tavimo
