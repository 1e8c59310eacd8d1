#pragma once

#include "app/pages/local_playback/local_screen_chrome.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace tavimo {

class LocalPlayerState;
class PlaybackControls;

// Keyboard focus of the local screen in remote-control key mode. It carries out the
// chrome's focus requests once the repaint that caused them has landed, and moves focus
// with the arrow keys while a control inside the screen holds it: to the nearest control that
// way, as a remote's direction pad does; Down pressed inside the transport controls with
// nothing below hides the controls and hands focus back to the screen. While the screen itself
// holds focus its own key handler takes the arrows.
class LocalRemoteFocus : public QObject
{
    Q_OBJECT
public:
    // `transport` is the phone layout's transport controls, or nullptr in the desktop layout.
    LocalRemoteFocus(QWidget *screen, const LocalPlayerState &state, LocalScreenChrome &chrome, PlaybackControls *transport);

    // Focus as a request asks it, now; does nothing when the target cannot take focus.
    void apply(LocalScreenChrome::FocusTarget target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_screen;
    const LocalPlayerState &m_state;
    LocalScreenChrome &m_chrome;
    QPointer<PlaybackControls> m_transport;
};

} // namespace tavimo
