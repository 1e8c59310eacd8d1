/*
 * Builds and paints the desktop control bar of local playback: clocks and seek track on top, the
 * rate list below them, then levels, transport buttons and panel buttons. The constructor makes
 * the widgets once; render() copies the state of player, chrome, playlist and danmaku into them.
 * Input runs the other way, into the transport or the chrome, and the handlers leave the widgets
 * alone. Nothing here listens to those state objects, so a change shows only when render() runs
 * again. Painting and track colours share the same shade helpers, so the contrast is worked out
 * for the shade that is really drawn.
 */
#include "app/pages/local_playback/desktop_transport_bar.h"

#include "app/pages/local_playback/local_playback_format.h"
#include "app/pages/local_playback/local_chrome_plate.h"
#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_playlist.h"
#include "app/pages/local_playback/local_screen_chrome.h"
#include "app/pages/local_playback/local_transport.h"
#include "app/pages/playback_chrome/rate_list.h"
#include "core/guarded_task.h"
#include "player/playback_controls_look.h"
#include "player/playback_icons.h"
#include "player/playback_seek_bar.h"
#include "ui/components/app_slider.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "ui/theme_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

constexpr int transportButtonSize = 36;
constexpr int transportGlyphSize = 20;

QString transportChipStyle(const LocalChromeVariant &variant, bool emphasized)
{
    // Glyphs in the variant's ink on a plate of the same variant stay readable over any picture.
    const int alpha = emphasized ? 120 : 70;
    // The light plate is the denser one: alpha 180, or 230 when emphasized, against 70 and 120 for
    // the dark plate.
    const QColor plate = variant.dark ? QColor(0, 0, 0, alpha) : QColor(255, 255, 255, alpha + 110);
    const QString border = LocalChromeVariant::css(variant.ink(variant.dark ? 60 : 50));
    // applyVariant() searches this text for "border-radius:12px" to round the rate button further.
    // If the radius or its spelling changes here, that replacement silently finds nothing.
    return QStringLiteral("QToolButton{color:%3;background:%1;border:1px solid %2;border-radius:12px;"
                          "padding:2px 8px;} QToolButton:disabled{color:%4;}"
                          "QToolButton:hover{background:%5;}")
        .arg(LocalChromeVariant::css(plate), border, LocalChromeVariant::css(variant.ink()),
             LocalChromeVariant::css(variant.ink(variant.dark ? 90 : 110)),
             LocalChromeVariant::css(variant.dark ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 235)));
}

// Points the level keys at the row under the mouse.
class LevelRow : public QWidget
{
public:
    // The callback is called without a check, so it must not be empty.
    LevelRow(std::function<void()> onPoint, QWidget *parent) : QWidget(parent), m_onPoint(std::move(onPoint)) {}

protected:
    void enterEvent(QEnterEvent *event) override
    {
        // render() disables the rows until the player is ready, and until then hovering leaves the
        // level target as it is.
        if (isEnabled())
            m_onPoint();
        QWidget::enterEvent(event);
    }
    bool event(QEvent *e) override
    {
        // The glyph and the slider receive their own mouse presses, so the row filters the events
        // of each direct child from the moment it is added. Children of children are not watched.
        if (e->type() == QEvent::ChildAdded)
            static_cast<QChildEvent *>(e)->child()->installEventFilter(this);
        return QWidget::event(e);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // A press counts as well as entering, because the target may have been switched while the
        // mouse stayed inside the row.
        if (e->type() == QEvent::MouseButtonPress && isEnabled())
            m_onPoint();
        // The press is only observed: returning true would keep it from the slider, which could
        // then not be dragged.
        return false;
    }

private:
    std::function<void()> m_onPoint;
};

// The full-screen glyph: four corners, pointing out to enter and in to leave.
QIcon fullscreenIcon(bool exit, const QColor &color)
{
    // Twice the pixels at a device ratio of 2 keep the drawing coordinates at 20 by 20 while the
    // glyph stays sharp on dense screens.
    QPixmap pm(transportGlyphSize * 2, transportGlyphSize * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The corners lie at 3 and 17 with arms 5 long, and each direction points to the middle. To
    // enter, the top left angle sits at (3, 3) with arms to (3, 8) and (8, 3). To leave, it moves
    // in to (8, 8) and the arms flip, to (8, 3) and (3, 8).
    const double a = 3, b = transportGlyphSize - 3, l = 5;
    const QList<std::pair<QPointF, QPointF>> corners{{{a, a}, {1, 1}}, {{b, a}, {-1, 1}}, {{a, b}, {1, -1}}, {{b, b}, {-1, -1}}};
    for (const auto &[corner, dir] : corners) {
        const QPointF c = exit ? corner + QPointF(dir.x() * l, dir.y() * l) : corner;
        const double sx = exit ? -dir.x() : dir.x(), sy = exit ? -dir.y() : dir.y();
        p.drawPolyline(QPolygonF{c + QPointF(0, sy * l), c, c + QPointF(sx * l, 0)});
    }
    return QIcon(pm);
}

QColor shadeBase(const LocalChromeVariant &variant)
{
    return variant.dark ? QColor(0, 0, 0) : QColor(248, 249, 252);
}

// The shade's opacity from the clocks' row down, where the seek track lies.
int shadeAtClocks(const LocalChromeVariant &variant)
{
    // paintEvent() draws with this opacity and seekTrackOnShade() computes with it, so a change
    // moves the shade and the track colours together.
    return variant.dark ? 170 : 225;
}

// The seek track on the bar's shade. The rest is opaque and neutral, taken from the shade towards
// the ink just far enough to read 3:1 where the shade is weakest (a white picture under the dark
// bar, a black one under the light bar). The played part takes the accent (the primary colour on
// the light bar, where a light accent would vanish), carried towards the ink when it stands too
// close to the rest, so that it reads 1.5:1 against the buffered part, which lies between the two
// and about 1.25:1 from the rest: the three stretches differ in lightness, not in hue alone.
void seekTrackOnShade(PlaybackControlsLook &look, const LocalChromeVariant &variant, const ColorScheme &scheme)
{
    // Contrast ratios multiply along a run of lightness: played against rest needs 1.25 * 1.5 =
    // 1.875, so that a buffered colour 1.5 away from played still has about 1.25 left to the rest.
    // The 3.3 leaves a margin above the 3:1 aimed at.
    constexpr double restRatio = 3.3, bufferedStep = 1.25, playedStep = 1.5;
    using L = PlaybackControlsLook;
    look.accent = look.accentOn(!variant.dark, scheme);
    const QColor base = shadeBase(variant);
    const double a = shadeAtClocks(variant) / 255.0;
    const QColor picture = variant.dark ? QColor(Qt::white) : QColor(Qt::black);
    // The worst case for the ink: `a` is about 0.67 for the dark bar, so a third of a white
    // picture still shows through, and about 0.88 for the light bar.
    const QColor weakest = L::lerp(picture, base, a);
    const QColor ink = variant.dark ? QColor(Qt::white) : QColor(Qt::black);
    // The first colour from `from` towards the ink that reads `ratio` against `against`.
    const auto towardsInk = [&ink](const QColor &from, const QColor &against, double ratio) {
        // Walks in steps of 2% and starts with `from` itself, which is returned unchanged if it
        // already reads well enough. When no step reaches the ratio the result is the plain ink,
        // so callers get the best available colour and not a guaranteed ratio.
        for (double t = 0; t < 1.0; t += 0.02) {
            const QColor c = L::lerp(from, ink, t);
            if (L::contrastRatio(c, against) >= ratio)
                return c;
        }
        return ink;
    };
    // Starts a fifth of the way towards the ink and goes on from there until it reads 3.3:1 on the
    // weakest shade.
    const QColor rest = towardsInk(L::lerp(weakest, ink, 0.2), weakest, restRatio);
    QColor played = look.accent;
    // The accent is kept only if it stands out from the shade at least as much as the rest does
    // and is 1.875:1 away from the rest. Otherwise it is carried towards the ink, with 2% on top
    // (1.9125) as slack for the buffered colour that has to fit in between.
    if (L::contrastRatio(played, weakest) < L::contrastRatio(rest, weakest)
        || L::contrastRatio(played, rest) < bufferedStep * playedStep)
        played = towardsInk(played, rest, bufferedStep * playedStep * 1.02);
    // As close to the played part as keeps it standing out.
    QColor buffered = rest;
    // Starts at the played colour, where the ratio is 1, and backs off towards the rest by 1% at a
    // time until 1.5:1 is reached. If played and rest are too close for that, the buffered colour
    // ends up at or next to the rest.
    for (double t = 1.0; t >= 0; t -= 0.01) {
        buffered = L::lerp(rest, played, t);
        if (L::contrastRatio(played, buffered) >= playedStep)
            break;
    }
    look.accent = played;
    look.inactiveTrack = rest;
    look.bufferedTrack = buffered;
}

} // namespace

void DesktopTransportBar::paintEvent(QPaintEvent *)
{
    // A soft shade from the bottom, dark or light with the theme, keeps the clocks, glyphs and
    // tracks readable over any picture: it is dense enough from the clocks' row down, and fades
    // out above it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Taken from the laid-out clock, so the dense part of the shade follows the row when margins
    // or fonts change.
    const int clocksTop = m_positionClock->mapTo(this, QPoint(0, 0)).y();
    const LocalChromeVariant variant = LocalChromeVariant::of(this);
    const QColor base = shadeBase(variant);
    const auto at = [base](int alpha) { return QColor(base.red(), base.green(), base.blue(), alpha); };
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, at(0));
    // With the clocks 30 pixels down a bar 120 high the stop lies at 0.25. The clamp keeps it
    // clear of the stops at 0 and 1, and max() avoids a division by zero while the bar has no
    // height.
    shade.setColorAt(std::clamp(double(clocksTop) / std::max(1, height()), 0.05, 0.6), at(shadeAtClocks(variant)));
    shade.setColorAt(1, at(variant.dark ? 200 : 240));
    // Only the bottom corners are the surface's; the rounded top lies above the bar.
    const double r = m_cornerRadius;
    QPainterPath shape;
    // The rectangle starts one radius above the widget, so its rounded top is clipped away: with
    // radius 12 and height 100 it runs from -12 to 100, and at y = 0 the sides are already
    // straight.
    shape.addRoundedRect(QRectF(0, -r, width(), height() + r), r, r);
    p.fillPath(shape, shade);
}

void DesktopTransportBar::setCornerRadius(double radius)
{
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    update();
}

DesktopTransportBar::DesktopTransportBar(const LocalPlayerState &state, LocalTransport &transport, LocalScreenChrome &chrome,
                                         const LocalPlaylist &playlist, const LocalDanmakuController &danmaku,
                                         QWidget *parent)
    : QWidget(parent), m_state(state), m_transport(transport), m_chrome(chrome), m_playlist(playlist), m_danmaku(danmaku)
{
    setObjectName(u"desktopTransportBar"_qs);
    SnackBar::keepAbove(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(8);

    // Progress row.
    auto *progress = new QHBoxLayout;
    m_positionClock = new QLabel(this);
    m_positionClock->setObjectName(u"positionClock"_qs);
    m_durationClock = new QLabel(this);
    m_durationClock->setObjectName(u"durationClock"_qs);
    for (QLabel *clock : {m_positionClock, m_durationClock}) {
        QFont f = clock->font();
        f.setStyleHint(QFont::Monospace);
        clock->setFont(f);
    }
    m_seekBar = new PlaybackSeekBar(this);
    m_seekBar->setObjectName(u"desktopSeekBar"_qs);
    progress->addWidget(m_positionClock);
    progress->addWidget(m_seekBar, 1);
    progress->addWidget(m_durationClock);
    column->addLayout(progress);
    // The signal also comes without a scrub; scrubMs() then holds no value and the transport is
    // left alone. The milliseconds are rounded first and then scaled, so 1234.6 becomes 1235000
    // microseconds.
    connect(m_seekBar, &PlaybackSeekBar::shownChanged, this, [this] {
        if (m_seekBar->scrubMs())
            m_transport.scrubTo(Micros(std::llround(*m_seekBar->scrubMs()) * 1000));
    });

    // Rate list.
    m_speedPanel = new RateList(QList<double>(LocalTransport::rates.begin(), LocalTransport::rates.end()),
                                &LocalPlaybackFormat::rate, this);
    m_speedPanel->setObjectName(u"desktopSpeedPanel"_qs);
    connect(m_speedPanel, &RateList::rateChosen, this, [this](double rate) { startGuarded(m_transport.setRate(rate)); });
    // Sits between the progress row and the control row, on the side of the rate button. render()
    // shows or hides it, and while hidden it takes no room in the column.
    column->addWidget(m_speedPanel, 0, Qt::AlignRight);

    // Control row.
    auto *controls = new QHBoxLayout;
    auto *levels = new QWidget(this);
    // Fixed widths on both sides with equal stretches between them keep the transport buttons in
    // place when the rate text grows or shrinks.
    levels->setFixedWidth(levelColumnWidth);
    auto *levelColumn = new QVBoxLayout(levels);
    levelColumn->setContentsMargins(0, 0, 0, 0);
    levelColumn->setSpacing(6);
    levelColumn->setAlignment(Qt::AlignVCenter);
    // Volume may go down to 0, while brightness stops at 0.2; render() clamps to the same limits,
    // so change them in both places.
    m_volumeRow = levelRow(m_volumeGlyph, m_volume, 0.0, u"音量（鼠标拖动 / 默认 ↑↓，可自定义）"_qs, true);
    m_brightnessRow = levelRow(m_brightnessGlyph, m_brightness, 0.2, u"亮度（鼠标拖动 / 默认 ↑↓ 或 Shift+↑↓，可自定义）"_qs, false);
    levelColumn->addWidget(m_volumeRow);
    levelColumn->addWidget(m_brightnessRow);
    controls->addWidget(levels);
    controls->addStretch(1);

    m_rewind = controlButton(u"快退"_qs);
    m_playPause = controlButton(u"播放"_qs, true);
    m_forward = controlButton(u"快进"_qs);
    controls->addWidget(m_rewind);
    controls->addSpacing(8);
    controls->addWidget(m_playPause);
    controls->addSpacing(8);
    controls->addWidget(m_forward);
    controls->addStretch(1);
    connect(m_rewind, &QToolButton::clicked, this, [this] {
        // The skip length is read from the transport at each click, so the buttons need no update
        // when it changes. Going back is the same relative seek with a negative length.
        m_chrome.showControls();
        startGuarded(m_transport.seekRelative(-std::chrono::seconds(m_transport.seekBackSeconds()), false));
    });
    connect(m_forward, &QToolButton::clicked, this, [this] {
        m_chrome.showControls();
        startGuarded(m_transport.seekRelative(std::chrono::seconds(m_transport.seekForwardSeconds()), false));
    });
    connect(m_playPause, &QToolButton::clicked, this, [this] { startGuarded(m_transport.togglePlayPause(false)); });

    auto *right = new QWidget(this);
    right->setFixedWidth(rightColumnWidth);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(4);
    rightRow->addStretch(1);
    m_rateButton = new QToolButton(right);
    m_rateButton->setObjectName(u"rateButton"_qs);
    m_rateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_rateButton->setIconSize(QSize(18, 18));
    m_rateButton->setFixedHeight(transportButtonSize);

    connect(m_rateButton, &QToolButton::clicked, this, [this] { m_chrome.toggleSpeedPanel(); });
    m_fullscreen = controlButton(u"Fullscreen"_qs);
    m_fullscreen->setObjectName(u"fullscreenButton"_qs);
    connect(m_fullscreen, &QToolButton::clicked, this, [this] { m_chrome.toggleDesktopFullscreen(); });
    m_episode = controlButton(u"选集"_qs);
    connect(m_episode, &QToolButton::clicked, this,
            [this] { m_chrome.toggleDesktopPanel(LocalScreenChrome::SidePanel::Episode); });
    rightRow->addWidget(m_rateButton);
    rightRow->addWidget(m_fullscreen);
    rightRow->addWidget(m_episode);
    controls->addWidget(right);
    column->addLayout(controls);
    // Has to come last, since render() uses the widgets created above without checking them for
    // null.
    render();
}

QToolButton *DesktopTransportBar::controlButton(const QString &tooltip, bool emphasized)
{
    auto *b = new QToolButton(this);
    b->setToolTip(tooltip);
    b->setFixedSize(transportButtonSize, transportButtonSize);
    b->setIconSize(QSize(transportGlyphSize, transportGlyphSize));
    // applyVariant() reads this property back when it builds the button's style sheet, so it must
    // be set before the first render().
    b->setProperty("emphasized", emphasized);
    return b;
}

// `glyph` and `slider` are references to the caller's pointers and are filled in here; render()
// works with them afterwards. Both widgets are created as children of the row, which is what lets
// the row watch their mouse presses. `volume` picks the level target, the chrome setter and the
// object name.
QWidget *DesktopTransportBar::levelRow(QLabel *&glyph, AppSlider *&slider, double min, const QString &tooltip,
                                       bool volume)
{
    const auto target = volume ? LocalScreenChrome::LevelTarget::Volume : LocalScreenChrome::LevelTarget::Brightness;
    auto *row = new LevelRow([this, target] { m_chrome.setDesktopLevelTarget(target); }, this);
    row->setToolTip(tooltip);
    row->setFixedHeight(20);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    glyph = new QLabel(row);
    glyph->setFixedWidth(16);
    slider = new AppSlider(volume ? 1.0 : 1.0, min, 1.0, [this, volume](double v) {
        if (volume)
            m_chrome.desktopSetVolume(v);
        else
            m_chrome.desktopSetBrightness(v);
    }, row);
    slider->setObjectName(volume ? u"volumeBar"_qs : u"brightnessBar"_qs);
    layout->addWidget(glyph);
    layout->addWidget(slider, 1);
    return row;
}

void DesktopTransportBar::render()
{
    const bool ready = m_state.ready();
    const qint64 durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_state.duration()).count();

    PlaybackControlsParams params;
    params.position = m_state.position();
    params.buffered = m_state.bufferedPosition();
    params.duration = m_state.duration();
    params.isPlaying = m_state.isPlaying();
    // Seeking needs a known length as well: with a duration of 0 the seek bar is off, while the
    // buttons below go by `ready` alone.
    params.enabled = ready && durationMs > 0;
    params.onScrubStart = [this] { m_chrome.onScrubStart(); };
    params.onScrubEnd = [this] { m_chrome.onScrubEnd(); };
    params.onSeek = [this](Micros target) { return m_transport.seekTo(target); };
    params.heatmap = m_danmaku.heatmap();
    // An empty heatmap is treated as switched off, whatever the setting says.
    params.showHeatmap = m_danmaku.showHeatmap() && !params.heatmap.isEmpty();
    const LocalChromeVariant variant = LocalChromeVariant::of(this);
    PlaybackControlsLook look = PlaybackControlsLook::of(ThemeScope::of(this));
    // Must run before setParams(), as it replaces the theme's accent and track colours in `look`.
    seekTrackOnShade(look, variant, ThemeScope::of(this).scheme);
    m_seekBar->setParams(params, look);
    applyVariant(variant);

    m_positionClock->setText(LocalPlaybackFormat::clock(m_state.position()));
    m_durationClock->setText(LocalPlaybackFormat::clock(m_state.duration()));

    const double rate = m_state.currentRate();
    m_speedPanel->setVisible(m_chrome.desktopSpeedPanelOpen());
    m_speedPanel->setCurrentRate(rate);
    m_speedPanel->setChipsEnabled(ready);

    const bool volumeTarget = m_chrome.desktopLevelTarget() == LocalScreenChrome::LevelTarget::Volume;
    const double volume = m_chrome.desktopCurrentVolume();
    // Clamped to the slider's range; the glyph further down looks at the unclamped volume.
    m_volume->setValue(std::clamp(volume, 0.0, 1.0));
    m_brightness->setValue(std::clamp(m_chrome.brightness(), 0.2, 1.0));
    m_volumeRow->setEnabled(ready);
    m_brightnessRow->setEnabled(ready);
    m_volumeRow->setProperty("highlighted", volumeTarget);
    m_brightnessRow->setProperty("highlighted", !volumeTarget);
    m_volumeRow->setCursor(ready ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_brightnessRow->setCursor(ready ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The row the keys act on shows its icon in full white.
    const auto showGlyph = [&variant](QLabel *glyph, QStringView name, bool target) {
        QPalette palette = glyph->palette();
        // The row the keys act on gets ink of full opacity, the other one 150 on the dark variant
        // or 170 on the light one.
        palette.setColor(QPalette::WindowText, variant.ink(target ? 255 : (variant.dark ? 150 : 170)));
        glyph->setPalette(palette);
        // The colour is refreshed on each call through the palette, but the glyph is set again
        // only when its name changes, as when the volume reaches 0.
        if (MaterialIcons::nameOf(glyph) != name)
            MaterialIcons::set(glyph, name, MaterialIcons::small);
    };
    // The small threshold shows the muted glyph for values that are zero except for floating-point
    // residue.
    showGlyph(m_volumeGlyph, volume <= 0.001 ? u"volume_off" : u"volume_up", volumeTarget);
    showGlyph(m_brightnessGlyph, u"brightness_6", !volumeTarget);

    const QColor glyph = variant.ink();
    const bool playing = m_state.isPlaying();
    // The icons are drawn in the variant's ink, so they are made anew here on each call;
    // applyVariant() covers only the style sheets and the clocks.
    m_playPause->setIcon(playbackIcon(playing ? PlaybackIcon::PauseCircle : PlaybackIcon::PlayCircle, glyph, transportGlyphSize));
    m_playPause->setToolTip(playing ? u"暂停"_qs : u"播放"_qs);
    m_rewind->setIcon(playbackIcon(PlaybackIcon::Replay, glyph, transportGlyphSize));
    m_forward->setIcon(playbackIcon(PlaybackIcon::Forward, glyph, transportGlyphSize));
    for (QToolButton *b : {m_rewind, m_playPause, m_forward})
        b->setEnabled(ready);
    m_rateButton->setIcon(playbackIcon(PlaybackIcon::Speed, glyph, 18));
    m_rateButton->setText(LocalPlaybackFormat::rate(rate) + u'x');
    m_rateButton->setEnabled(ready);
    // Leaving full screen stays possible when playback is not ready.
    m_fullscreen->setEnabled(ready || m_chrome.desktopFullscreen());
    m_fullscreen->setToolTip(m_chrome.desktopFullscreen() ? u"Exit fullscreen"_qs : u"Fullscreen"_qs);
    m_fullscreen->setIcon(fullscreenIcon(m_chrome.desktopFullscreen(), glyph));
    const bool episodeOpen = m_chrome.desktopPanel() == LocalScreenChrome::SidePanel::Episode;
    // While the episode panel is open the button shows a cross, since the same click then closes
    // it.
    if (episodeOpen)
        m_episode->setIcon(MaterialIcons::icon(u"close", glyph));
    else
        m_episode->setText(QString()), m_episode->setIcon(playbackIcon(PlaybackIcon::NumberedList, glyph, transportGlyphSize));
    // Needs a ready player and at least one file in the playlist, and this holds while the panel
    // is open too.
    m_episode->setEnabled(ready && !m_playlist.files().isEmpty());
}

void DesktopTransportBar::applyVariant(const LocalChromeVariant &variant)
{
    // render() comes through here each time, and setting a style sheet makes Qt parse and polish
    // the widget again, so the work is done only when the variant flips between dark and light.
    if (m_variantDark == variant.dark)
        return;
    m_variantDark = variant.dark;
    for (QLabel *clock : {m_positionClock, m_durationClock})
        LocalChromePlate::inkOnPlate(clock, variant);
    for (QToolButton *b : {m_rewind, m_playPause, m_forward, m_fullscreen, m_episode})
        b->setStyleSheet(transportChipStyle(variant, b->property("emphasized").toBool()));
    // The rate button is 36 high, so a radius of 18 makes its ends half circles. It shares the
    // style of the others apart from that one replaced value.
    m_rateButton->setStyleSheet(transportChipStyle(variant, false).replace(u"border-radius:12px"_qs, u"border-radius:18px"_qs));
}

} // namespace tavimo
