#pragma once

#include "app/pages/local_playback/local_chrome_plate.h"
#include "app/pages/local_playback/local_screen_chrome.h"

class QFrame;
class QLabel;
class QToolButton;
class QVariantAnimation;

namespace tavimo {

class ChromeFade;
class LocalDanmakuController;
class LocalPlayerState;
class LocalPlaylist;
class LocalSidePanelBody;
class LocalTrackPanels;

// The desktop layout's side panel over the right of the picture: a blurred plate with the open
// panel's title, a close button and its body. It fades and slides in as a panel opens and out as
// it closes, keeping the last body while it leaves.
class LocalSidePanel : public LocalChromePlate
{
    Q_OBJECT
public:
    using Panel = LocalScreenChrome::SidePanel;

    // `surface` is the picture's surface it stands on; the parts feed the bodies it builds.
    LocalSidePanel(const LocalPlayerState &state, LocalPlaylist &playlist, LocalTrackPanels &panels,
                   LocalDanmakuController &danmaku, QWidget *surface);

    // Shows `panel`, or leaves when it is none.
    void render(Panel panel);
    // Puts the panel in its place beside the surface's edge; `fullscreen` is borderless full screen.
    void place(bool fullscreen);

    LocalSidePanelBody *body() const { return m_body; }
    ChromeFade *fade() const { return m_fade; }
    // 0 out of sight .. 1 in place.
    const QVariantAnimation *slide() const { return m_slide; }

signals:
    void closeClicked();

private:
    void slideTo(bool in);
    // Ink of the title, the close button and the divider, and the body's variant, from the
    // theme's brightness.
    void applyVariant();

    const LocalPlayerState &m_state;
    LocalPlaylist &m_playlist;
    LocalTrackPanels &m_panels;
    LocalDanmakuController &m_danmaku;
    QLabel *m_title;
    QToolButton *m_close = nullptr;
    QFrame *m_divider = nullptr;
    bool m_dark = true;
    LocalSidePanelBody *m_body = nullptr;
    Panel m_shown = Panel::None;
    ChromeFade *m_fade = nullptr;
    QVariantAnimation *m_slide = nullptr;
    double m_in = 0;
    bool m_fullscreen = false;
};

} // namespace tavimo
