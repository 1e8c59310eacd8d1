// The desktop top bar, and bringing the desktop and the phone layouts up to date with the controller.
#include "app/pages/local_playback/player_screen.h"

#include "app/pages/local_playback/desktop_transport_bar.h"
#include "app/pages/local_playback/local_picker_card.h"
#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_side_panel_body.h"
#include "app/pages/local_playback/local_top_bar_chip.h"
#include "app/pages/playback_chrome/cinematic_frame.h"
#include "core/guarded_task.h"
#include "player/format_bytes_per_second.h"
#include "player/mpv_thumbnail_generator.h"
#include "player/playback_controls.h"
#include "ui/navigator.h"
#include "ui/components/chrome_fade.h"
#include "ui/components/material_icons.h"
#include "ui/components/shadow_underlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tavimo {

namespace {

using Micros = std::chrono::microseconds;
using Panel = PlayerScreenController::SidePanel;

// Out of sight, the side panel stands this share of its width to the right of its place.
constexpr double sidePanelSlideOut = 1.08;

// The Anime4K chip's wand: filled while a preset is active, the plain one while it is off.
constexpr QStringView anime4kOnIcon = u"auto_fix_high";
// Also the icon the chip is built with, until renderDesktop picks one by the preset.
constexpr QStringView anime4kOffIcon = u"auto_fix_normal";

// The top bar's row of chips, as high as the bar's content.
constexpr int chipRowHeight = 44;

// Covers both kinds of widget in the bar: labels draw with WindowText, buttons with ButtonText.
// The other roles keep the widget's own colours.
void whiteOnPicture(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    w->setPalette(p);
}

// Turns the wheel's vertical steps into sideways scrolling of a row that only scrolls sideways.
class SidewaysWheel : public QObject
{
public:
    // The area is also the parent, so the filter goes away with it and m_area cannot dangle.
    explicit SidewaysWheel(QScrollArea *area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        // A sideways delta, as from a touchpad, takes precedence; the vertical one is used only
        // without it.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = m_area->horizontalScrollBar();
        // One wheel notch is 120, so with a single step of 20 the row moves by 120 * 20 / 40 = 60
        // pixels, towards the start when the wheel turns up. The scroll bar keeps the value within
        // its range.
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
        // The wheel event is swallowed even when the row is already at its end, so it does not
        // reach whatever lies behind the bar.
        return true;
    }

private:
    QScrollArea *m_area;
};

QString sidePanelTitle(Panel panel)
{
    // Without a default label, the compiler can warn when a new panel lacks a title. None falls
    // through to the empty string.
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

// Builds the bar once: back button, title, then the scrolling row of chips. Texts, enabled states
// and selection come later from renderDesktop, which recognises each chip by its text.
QWidget *PlayerScreen::buildTopStatusBar()
{
    // No plate: only the bar's soft dark shadow shows, under the white texts and glyphs, so that
    // they stay readable over any picture.
    auto *bar = new QWidget(m_topRegion);
    bar->setObjectName(u"desktopTopStatusBar"_qs);
    m_topShadow = new ShadowUnderlay(bar, m_surface);
    m_topShadow->setHostCornerRadius(CinematicFrame::radius);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    m_backButton = buildBackButton(bar);
    m_backButton->setObjectName(u"backButton"_qs);
    row->addWidget(m_backButton);
    m_title = new QLabel(bar);
    m_title->setObjectName(u"playbackTitle"_qs);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setMaximumWidth(topBarMaxTitle);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    whiteOnPicture(m_title);
    row->addWidget(m_title, 1);

    // Made without a parent, because the scroll area takes ownership in setWidget below.
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_speedChip = new QLabel(chips);
    m_speedChip->setObjectName(u"speedChip"_qs);
    m_speedChip->setStyleSheet(u"QLabel{color:rgba(255,255,255,215);background:rgba(255,255,255,18);"
                               "border:1px solid rgba(255,255,255,50);border-radius:12px;padding:4px 10px;}"_qs);
    // As high as the action chips beside it, not the whole row.
    chipRow->addWidget(m_speedChip, 0, Qt::AlignVCenter);
    // The label is more than a caption: renderDesktop compares it with the same literals to find
    // the chip's panel. A label changed only here would be treated there as the Anime4K chip.
    const QList<std::tuple<QString, QString, Panel>> actions{{u"切换线路"_qs, u"route"_qs, Panel::Line},
                                                             {u"音轨"_qs, u"audiotrack"_qs, Panel::Audio},
                                                             {u"字幕"_qs, u"subtitles"_qs, Panel::Subtitle},
                                                             {u"弹幕"_qs, u"comment"_qs, Panel::Danmaku},
                                                             {u"Anime4K"_qs, anime4kOffIcon.toString(), Panel::Anime4k}};
    for (const auto &[label, icon, panel] : actions) {
        auto *chip = new LocalTopBarChip(label, icon, chips);
        chip->setObjectName(label);
        // Copied to a plain variable because a structured binding cannot be captured by a lambda
        // before C++20.
        const Panel p = panel;
        connect(chip, &QToolButton::clicked, this, [this, p] { m_controller->chrome().toggleDesktopPanel(p); });
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    auto *scroll = new QScrollArea(bar);
    scroll->setWidget(chips);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(chipRowHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget{background:transparent;}"_qs);
    m_chipScroll = scroll;
    // The title gives way first; only when even the row does not fit does it scroll, and the
    // wheel, which turns vertically, moves it sideways.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The filter goes on the viewport, as that is the widget a scroll area receives its wheel
    // events through.
    scroll->viewport()->installEventFilter(new SidewaysWheel(scroll));
    row->addWidget(scroll);
    return bar;
}

// Moves the panel towards its place (m_panelIn 1) or out of sight (0). renderDesktop calls it on
// every pass, so a call that asks for nothing new has to leave a running slide alone.
void PlayerScreen::slideSidePanel(bool in)
{
    const double target = in ? 1.0 : 0.0;
    const bool running = m_panelSlide->state() == QAbstractAnimation::Running;
    // While sliding, the destination is what counts, otherwise the position reached. Without the
    // first test, each render during a slide would restart it. The exact comparison works because
    // both targets are exactly 0 or 1.
    if (running ? m_panelSlide->endValue().toDouble() == target : m_panelIn == target)
        return;
    m_panelSlide->stop();
    // With the window hidden nobody would see the slide, so the panel jumps to its final place.
    if (!window()->isVisible()) {
        m_panelIn = target;
        placeSidePanel();
        return;
    }
    // Starting from the current position makes a reversal smooth: closed at 0.4 on its way in, the
    // panel runs from 0.4 back to 0 instead of jumping to 1 first.
    m_panelSlide->setStartValue(m_panelIn);
    m_panelSlide->setEndValue(target);
    m_panelSlide->start();
}

// Derives the panel's geometry from m_panelIn and the surface's size, and keeps nothing itself, so
// it can be called at any time for either a slide step or a new size.
void PlayerScreen::placeSidePanel()
{
    const PlayerScreenController &c = *m_controller;
    const bool fs = c.chrome().desktopFullscreen();
    const int panelWidth = LocalPlaybackFormat::sidePanelWidth(window()->width());
    // Full screen leaves smaller margins and sets the panel flush with the right edge. On a
    // surface 800 high the panel gets 800 - 74 - 126 = 600 in the window and 800 - 44 - 104 = 652
    // in full screen.
    const int top = fs ? 44 : 74, right = fs ? 0 : 14, bottom = fs ? 104 : 126;
    // Fully out, a panel 400 wide is shifted by 432. In the window its left edge is then at
    // surface width - 14 - 400 + 432, which is 18 pixels past the right edge. Halfway in, the
    // shift is 216.
    const int away = int(std::lround((1.0 - m_panelIn) * sidePanelSlideOut * panelWidth));
    // The height stops at 0, since a very low surface would otherwise give a negative one.
    m_sidePanel->setGeometry(m_surface->width() - right - panelWidth + away, top, panelWidth,
                             std::max(0, m_surface->height() - top - bottom));
}

// Brings the whole desktop layout in line with the controller. It can run at any time and rebuilds
// only the side panel's body, and that only when another panel is opened; everything else is
// updated in place.
void PlayerScreen::renderDesktop()
{
    PlayerScreenController &c = *m_controller;
    const bool open = c.state().playerOpen();
    // The picker also stays hidden while there is an error, even though no player is open then.
    m_picker->setVisible(!open && !c.state().error());
    m_picker->render();

    // The playing file's episode label and parsed title; the screen's title without a file.
    QString title = c.playlist().title().trimmed();
    if (c.playlist().currentIndex() >= 0 && c.playlist().currentIndex() < c.playlist().files().size()) {
        const DesktopEpisodeInfo info = c.playlist().desktopEpisodeInfoForIndex(c.playlist().currentIndex());
        // Trimming removes the joining space when the label or the title is empty.
        title = QString(info.label + u' ' + info.title).trimmed();
    }
    const QFontMetrics metrics(m_title->font());
    // The text is cut to the width the label has now, held between 40 and topBarMaxTitle, so a
    // label not yet laid out still shows something. The tooltip keeps the full title. Since the
    // label's policy ignores its text, the cut text does not change the width in turn.
    const int titleWidth = std::min(topBarMaxTitle, std::max(40, m_title->width()));
    m_title->setText(metrics.elidedText(title, Qt::ElideRight, titleWidth));
    m_title->setToolTip(title);
    m_backButton->setEnabled(m_navigator && m_navigator->depth() > 1);
    m_speedChip->setText(u"缓冲网速 "_qs + LocalPlaybackFormat::netSpeedMbPerSecond(c.state().netSpeedBytesPerSecond()));
    // as_const keeps the loop from detaching the Qt container.
    for (LocalTopBarChip *chip : std::as_const(m_chips)) {
        const QString label = chip->text();
        // These defaults are the Anime4K chip's values: it matches none of the labels below and
        // stays enabled even without an open player.
        Panel panel = Panel::Anime4k;
        bool enabled = true;
        if (label == u"切换线路") {
            panel = Panel::Line;
            // Switching lines needs only files in the playlist, while the tracks and the danmaku
            // need an open player.
            enabled = !c.playlist().files().isEmpty();
        } else if (label == u"音轨") {
            panel = Panel::Audio;
            enabled = open;
        } else if (label == u"字幕") {
            panel = Panel::Subtitle;
            enabled = open;
        } else if (label == u"弹幕") {
            panel = Panel::Danmaku;
            enabled = open;
        }
        // A chip lights up while its panel is open. The Anime4K chip also stays lit with its panel
        // closed, as long as a preset is active.
        const bool selected =
            c.chrome().desktopPanel() == panel || (panel == Panel::Anime4k && c.state().anime4kPreset() != Anime4kPreset::Off);
        chip->setEnabled(enabled);
        chip->setSelected(selected);
        if (panel == Panel::Anime4k)
            chip->setIconName((c.state().anime4kPreset() != Anime4kPreset::Off ? anime4kOnIcon : anime4kOffIcon).toString());
    }
    // The row is never wider than its chips; relayout gives it the room it may take.
    if (QWidget *chips = m_chipScroll->widget()) {
        // Measured anew on each pass, because the speed chip's text changes its width.
        chips->adjustSize();
        m_chipScroll->setMaximumWidth(chips->sizeHint().width() + 4);
    }
    m_topFade->setShown(c.chrome().controlsVisible());
    m_transportFade->setShown(c.chrome().controlsVisible());
    m_transport->render();
    // Closing, the panel keeps the last title and body while it slides and fades away.
    const bool panelOpen = c.chrome().desktopPanel() != Panel::None;
    m_panelFade->setShown(panelOpen);
    slideSidePanel(panelOpen);
    if (panelOpen) {
        m_sidePanelTitle->setText(sidePanelTitle(c.chrome().desktopPanel()));
        // The body is kept across closing, so reopening the same panel refreshes it, and only a
        // different panel replaces it. The old body is deleted first, which also takes it out of
        // the column.
        if (!m_panelBody || m_panelBody->panel() != c.chrome().desktopPanel()) {
            delete m_panelBody;
            m_panelBody = new LocalSidePanelBody(c.state(), c.playlist(), c.panels(), c.danmaku(), c.chrome().desktopPanel(), true,
                                                 m_sidePanel);
            // The cast relies on the side panel having been given a QVBoxLayout.
            auto *column = static_cast<QVBoxLayout *>(m_sidePanel->layout());
            // Replaces the stretch under the header.
            if (QLayoutItem *last = column->itemAt(column->count() - 1); last && last->spacerItem())
                delete column->takeAt(column->count() - 1);
            // The body takes over the stretch, and with it all the height under the header. On
            // later replacements the last item is no spacer any more, so nothing further is
            // removed.
            column->addWidget(m_panelBody, 1);
        } else {
            m_panelBody->render();
        }
    }
    m_bufferingText->setText(u"Network: "_qs + (c.state().netSpeedBytesPerSecond()
                                                     ? formatBytesPerSecond(*c.state().netSpeedBytesPerSecond())
                                                     : u"--"_qs));
    // From bottom to top: the two bars, the side panel over them, the overlay over everything.
    m_topRegion->raise();
    m_bottomRegion->raise();
    m_sidePanel->raise();
    m_overlay->raise();
    // The backdrop depends on the full screen state, which may have changed without a resize, so
    // paintEvent has to run again.
    update();
}

// Updates the app bar in place, then hands the controls a fresh set of values and callbacks. The
// values are a snapshot of this moment, while the callbacks ask the controller again when they
// run.
void PlayerScreen::renderPhone()
{
    PlayerScreenController &c = *m_controller;
    // The settings page may turn remote-control key mode on or off while the screen lives.
    setFocusPolicy(c.chrome().remoteKeysActive() ? Qt::ClickFocus : Qt::NoFocus);
    m_title->setText(c.playlist().title());
    m_appBarFade->setShown(c.chrome().controlsVisible());
    if (auto *hw = m_appBar->findChild<QToolButton *>(u"hwdecAction"_qs)) {
        hw->setToolTip(c.state().hwdecOn() ? u"切换软解"_qs : u"切换硬解"_qs);
        // Comparing the name first avoids setting the same icon again on every render.
        if (const QStringView icon = c.state().hwdecOn() ? u"memory" : u"developer_board"; MaterialIcons::nameOf(hw) != icon)
            MaterialIcons::set(hw, icon, MaterialIcons::large);
    }
    if (auto *orientation = m_appBar->findChild<QToolButton *>(u"orientationAction"_qs)) {
        static const QStringList labels{u"Orientation: Auto"_qs, u"Orientation: Landscape"_qs, u"Orientation: Portrait"_qs};
        orientation->setToolTip(labels.at(static_cast<int>(c.playlist().orientationMode())));
    }
    m_backButton->setEnabled(m_navigator && m_navigator->depth() > 1);
    m_bufferingText->setText(u"网速："_qs + (c.state().netSpeedBytesPerSecond() ? formatBytesPerSecond(*c.state().netSpeedBytesPerSecond())
                                                                       : u"—"_qs));

    PlaybackControlsParams params;
    params.position = c.state().position();
    params.buffered = c.state().bufferedPosition();
    params.duration = c.state().duration();
    params.isPlaying = c.state().isPlaying();
    params.enabled = c.state().ready();
    params.rate = c.state().currentRate();
    // The callbacks are stored in the controls and may run after the controller is gone. Each one
    // checks this pointer first and then does nothing.
    QPointer<PlayerScreenController> ctl(m_controller);
    // In a coroutine lambda the captures live in the lambda object, not in the coroutine's frame.
    // The next setParams may replace that object during the wait, so here and in the callbacks
    // below ctl is read only before the co_await.
    params.onRateSelected = [ctl](double rate) -> QCoro::Task<> {
        if (!ctl)
            co_return;
        ctl->chrome().showControls();
        QCoro::Task<> setting = ctl->transport().setRate(rate);
        co_await std::move(setting);
    };
    // Passes the target on as given; only the two step callbacks below compute and limit one.
    params.onSeek = [ctl](Micros target) -> QCoro::Task<> {
        if (!ctl)
            co_return;
        QCoro::Task<> seeking = ctl->transport().seekTo(target);
        co_await std::move(seeking);
    };
    params.onPlay = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        QCoro::Task<> playing = ctl->transport().play();
        co_await std::move(playing);
    };
    params.onPause = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        QCoro::Task<> pausing = ctl->transport().pause();
        co_await std::move(pausing);
    };
    params.onSeekBackward = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        ctl->chrome().showControls();
        // Stepping back 10 seconds from second 4 gives -6, which is raised to 0.
        const Micros target = std::max(Micros(0), ctl->state().position() - std::chrono::seconds(ctl->transport().seekBackSeconds()));
        QCoro::Task<> seeking = ctl->transport().seekTo(target);
        co_await std::move(seeking);
    };
    params.onSeekForward = [ctl]() -> QCoro::Task<> {
        if (!ctl)
            co_return;
        ctl->chrome().showControls();
        Micros target = ctl->state().position() + std::chrono::seconds(ctl->transport().seekForwardSeconds());
        // A duration of zero means the length is not known yet, and limiting to it would send
        // every step forward to the start. With a length of 100 seconds, a step of 10 from second
        // 95 ends at 100, not 105.
        if (ctl->state().duration().count() > 0)
            target = std::min(target, ctl->state().duration());
        QCoro::Task<> seeking = ctl->transport().seekTo(target);
        co_await std::move(seeking);
    };
    // Values for display only: the callbacks read the step lengths afresh, so a changed setting
    // applies to the jump at once and to these after the next render.
    params.seekBackSeconds = c.transport().seekBackSeconds();
    params.seekForwardSeconds = c.transport().seekForwardSeconds();
    params.showSystemTime = c.transport().showSystemTimeInControls();
    params.showBattery = c.transport().showBatteryInControls();
    params.showBufferSpeed = c.transport().showBufferSpeed();
    params.buffering = c.state().buffering();
    params.bufferRate = c.state().bufferFillRate();
    params.netSpeed = c.state().netSpeedBytesPerSecond();
    // Start and end are forwarded as a pair, so the chrome knows for how long a scrub lasts.
    params.onScrubStart = [ctl] {
        if (ctl)
            ctl->chrome().onScrubStart();
    };
    params.onScrubEnd = [ctl] {
        if (ctl)
            ctl->chrome().onScrubEnd();
    };
    // Without a generator thumbnailAt stays unset. The generator gets a weak pointer of its own,
    // because it may disappear while the controller lives on; a request then yields nullopt.
    if (MpvThumbnailGenerator *generator = c.state().thumbnailGenerator()) {
        QPointer<MpvThumbnailGenerator> g(generator);
        params.thumbnailAt = [g](Micros at) -> QCoro::Task<std::optional<QByteArray>> {
            if (!g)
                co_return std::nullopt;
            QCoro::Task<std::optional<QByteArray>> fetching = g->getThumbnail(at);
            co_return co_await std::move(fetching);
        };
    }
    params.episodeListLabel = u"选集"_qs;
    // Moved, so params must not be used after this line.
    m_phoneControls->setParams(std::move(params));
    m_phoneControlsFade->setShown(c.chrome().controlsVisible());
    m_appBar->raise();
    m_phoneControls->raise();
    m_overlay->raise();
}

} // namespace tavimo
