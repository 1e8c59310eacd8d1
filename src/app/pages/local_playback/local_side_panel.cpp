/*
 * Opens, swaps and closes one panel at a time over the picture. A call to render notes the wanted
 * panel, starts the fade and the slide, and then either refreshes the body at hand or builds
 * another. The slide moves m_in between 0 and 1, and place turns that share and the last
 * full-screen flag into a geometry, so animation frames and layout calls end in the same code. A
 * closing panel drops its body only when the fade reports that it is hidden.
 */
#include "app/pages/local_playback/local_side_panel.h"

#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_side_panel_body.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/chrome_fade.h"
#include "ui/components/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tavimo {

namespace {

using Panel = LocalScreenChrome::SidePanel;

constexpr std::chrono::milliseconds fadeTime{160};
constexpr std::chrono::milliseconds slideTime{180};
// Out of sight, the panel stands this share of its width to the right of its place.
constexpr double slideOut = 1.08;

QString titleOf(Panel panel)
{
    switch (panel) {
    case Panel::Line: return u"线路切换"_qs;
    case Panel::Audio: return u"音轨选择"_qs;
    case Panel::Subtitle: return u"字幕选择"_qs;
    case Panel::Danmaku: return u"弹幕"_qs;
    case Panel::Episode: return u"选集"_qs;
    case Panel::Anime4k: return u"Anime4K"_qs;
    case Panel::None: break;
    }
    return QString();
}

} // namespace

LocalSidePanel::LocalSidePanel(const LocalPlayerState &state, LocalPlaylist &playlist, LocalTrackPanels &panels,
                               LocalDanmakuController &danmaku, QWidget *surface)
    : LocalChromePlate(18, 200, surface, BackdropBlur::defaultSigma), m_state(state), m_playlist(playlist),
      m_panels(panels), m_danmaku(danmaku)
{
    setObjectName(u"desktopSidePanel"_qs);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 10, 10);
    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(u"sidePanelTitle"_qs);
    QFont f = m_title->font();
    f.setBold(true);
    f.setPixelSize(16);
    m_title->setFont(f);
    auto *close = new QToolButton(this);
    close->setObjectName(u"sidePanelClose"_qs);
    close->setToolTip(u"关闭"_qs);
    close->setAutoRaise(true);
    m_close = close;
    MaterialIcons::set(close, u"close", MaterialIcons::medium);
    connect(close, &QToolButton::clicked, this, &LocalSidePanel::closeClicked);
    header->addWidget(m_title, 1);
    header->addWidget(close);
    column->addLayout(header);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    column->addWidget(m_divider);
    applyVariant();
    column->addStretch(1);

    hide();
    m_fade = new ChromeFade(this, fadeTime);
    // The closed panel keeps its body while it leaves, and lets it go once out of sight.
    connect(m_fade, &ChromeFade::hidden, this, [this] {
        // A panel opened again in the meantime has already set m_shown, and its body must stay.
        if (m_shown == Panel::None) {
            delete m_body;
            m_body = nullptr;
        }
    });
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(int(slideTime.count()));
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_in = v.toDouble();
        place(m_fullscreen);
    });
}

void LocalSidePanel::render(Panel panel)
{
    m_shown = panel;
    const bool open = panel != Panel::None;
    m_fade->setShown(open);
    slideTo(open);
    if (!open)
        return;
    m_title->setText(titleOf(panel));
    // Taken first, because applyVariant overwrites m_dark.
    const bool wasDark = m_dark;
    applyVariant();
    // A body gets its panel and brightness when it is built, so it can be kept only while both are
    // unchanged.
    if (m_body && m_body->panel() == panel && m_dark == wasDark) {
        m_body->render();
        return;
    }
    delete m_body;
    m_body = new LocalSidePanelBody(m_state, m_playlist, m_panels, m_danmaku, panel, m_dark, this);
    // The cast relies on the QVBoxLayout made in the constructor. Only the first body finds the
    // stretch: a deleted body takes its layout item along, so later the divider is last and
    // nothing is taken.
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Replaces the stretch under the header.
    if (QLayoutItem *last = column->itemAt(column->count() - 1); last && last->spacerItem())
        delete column->takeAt(column->count() - 1);
    column->addWidget(m_body, 1);
}

void LocalSidePanel::applyVariant()
{
    const LocalChromeVariant variant = LocalChromeVariant::of(this);
    m_dark = variant.dark;
    inkOnPlate(m_title, variant);
    inkOnPlate(m_close, variant);
    m_divider->setStyleSheet(u"color:"_qs + LocalChromeVariant::css(variant.ink(40)) + u';');
}

void LocalSidePanel::slideTo(bool in)
{
    const double target = in ? 1.0 : 0.0;
    const bool running = m_slide->state() == QAbstractAnimation::Running;
    // A running slide is judged by where it is heading, a resting one by where it stands. At 0.4
    // on the way to 1, slideTo(true) changes nothing, while slideTo(false) turns back from 0.4
    // without a jump.
    if (running ? m_slide->endValue().toDouble() == target : m_in == target)
        return;
    m_slide->stop();
    // In a window that is not visible the panel takes its end position at once.
    if (!window()->isVisible()) {
        m_in = target;
        place(m_fullscreen);
        return;
    }
    m_slide->setStartValue(m_in);
    m_slide->setEndValue(target);
    m_slide->start();
}

void LocalSidePanel::place(bool fullscreen)
{
    m_fullscreen = fullscreen;
    const QWidget *surface = parentWidget();
    const int panelWidth = LocalPlaybackFormat::sidePanelWidth(window()->width());
    const int top = fullscreen ? 44 : 74, right = fullscreen ? 0 : 14, bottom = fullscreen ? 104 : 126;
    // With a width of 360 and m_in at 0 this is 389. In a window with a surface 1280 wide, the
    // left edge is then 1280 - 14 - 360 + 389 = 1295, past the surface's edge; at 1 it is 906.
    const int away = int(std::lround((1.0 - m_in) * slideOut * panelWidth));
    setGeometry(surface->width() - right - panelWidth + away, top, panelWidth,
                std::max(0, surface->height() - top - bottom));
}

} // namespace tavimo
