/*
 * Lays the desktop player's controls over the picture: a top bar, a control bar, a speed list and
 * a side panel, with veils, a spinner and a toast between them and the picture. The widgets are
 * built once in the constructor; from then on a change in either controller runs render(), which
 * reads the whole state again, updates the widgets, places them and asks for a repaint. User input
 * takes the opposite way, from buttons, sliders and event filters into the chrome controller.
 * Mouse events on the free picture area go to a gesture tracker. Playback state lives in the
 * controllers, so the widgets can be refreshed from them at any time.
 */
#include "app/pages/network_playback/desktop_playback_chrome.h"

#include "app/pages/network_playback/chrome_tooltip_texts.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/desktop_chrome_panels.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/desktop_danmaku_panel.h"
#include "app/pages/network_playback/desktop_playback_input.h"
#include "app/pages/network_playback/gesture_toast.h"
#include "app/pages/network_playback/network_side_panels.h"
#include "app/pages/network_playback/network_playback_server.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/pages/network_playback/playback_chrome_button.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/playback_gesture_tracker.h"
#include "app/pages/network_playback/playback_routes_controller.h"
#include "app/pages/playback_chrome/chrome_focus_guard.h"
#include "app/pages/playback_chrome/rate_list.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/app_slider.h"
#include "ui/components/backdrop_blur.h"
#include "ui/components/chrome_fade.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "ui/theme_scope.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

// The gap between the overlays and the edges of this widget, smaller in fullscreen.
constexpr int windowedInset = 12;
constexpr int fullscreenInset = 8;
constexpr int titleMaxWidth = 560;
constexpr int barRowHeight = 44;
// The groups at both ends of the control bar have fixed widths, so the buttons between them do not
// shift when the speed text changes length.
constexpr int levelBarsWidth = 156;
constexpr int rightGroupWidth = 236;

// The bars and the side panel fade in and out over 220 ms.
constexpr std::chrono::milliseconds fadeTime{220};

// The text colour for the glass panels: white on the dark glass, the theme's onSurface on the
// light one.
QColor inkOf(const QWidget *w)
{
    const ColorScheme &scheme = ThemeScope::of(w).scheme;
    return scheme.isDark() ? QColor(Qt::white) : scheme.onSurface;
}

// Sets both text roles, since widgets differ in whether they draw with WindowText or Text, and
// leaves the rest of the palette alone.
void setInk(QWidget *w, const QColor &ink)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    w->setPalette(palette);
}

} // namespace

// Builds the widgets first, then the fades that need them, then the tracker, and connects the
// signals last. render() uses all of these without null checks, so a new widget must be created
// before the connections.
DesktopPlaybackChrome::DesktopPlaybackChrome(DesktopChromeController &chrome, DesktopPlaybackInput &input, Hooks hooks,
                                             QWidget *parent)
    : QWidget(parent), m_chrome(chrome), m_input(input), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("desktopPlaybackChrome"));
    // The bars' areas bring them back on hover even while they are hidden.
    setMouseTracking(true);
    m_topBar = buildTopBar();
    m_controlBar = buildControlBar();
    m_speedChooser = buildSpeedChooser();
    m_sidePanel = buildSidePanel();
    m_topBarFade = new ChromeFade(m_topBar, fadeTime, QEasingCurve::OutCubic);
    m_controlBarFade = new ChromeFade(m_controlBar, fadeTime, QEasingCurve::OutCubic);
    m_sidePanelFade = new ChromeFade(m_sidePanel, fadeTime, QEasingCurve::OutCubic);
    // Over the buffering veil, under the bars.
    m_bufferSpinner = new PlaybackBusySpinner(this);
    // Presses on the spinner go through to the picture, so gestures also work in the middle of the
    // screen.
    m_bufferSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bufferSpinner->hide();
    // Lowered beneath its siblings, so the bars and panels cover it where they meet.
    m_bufferSpinner->lower();
    ChromeFocusGuard::install(this);

    // The tracker gets a function instead of a size, so it sees the present size after each
    // resize.
    m_gestures = new PlaybackGestureTracker(m_chrome, m_input, [this] { return QSizeF(size()); }, this);

    // Both controllers lead to the same full render(), so it doesn't matter which of them a piece
    // of state belongs to.
    connect(&m_chrome, &DesktopChromeController::changed, this, &DesktopPlaybackChrome::render);
    connect(&m_chrome.playback(), &PlayNetworkController::changed, this, &DesktopPlaybackChrome::render);
    render();
}

// Takes 30% of the window's width, held between 320 and 420: a window of 1000 gives 320, one of
// 1280 gives 384, one of 1600 gives 420.
int DesktopPlaybackChrome::sidePanelWidthFor(int windowWidth)
{
    return std::clamp(int(std::lround(windowWidth * 0.3)), 320, 420);
}

QString DesktopPlaybackChrome::netSpeedText() const
{
    return m_netSpeed->text();
}

// Builds the back button, the title between two stretches, the network speed and one chip per side
// panel. Texts that depend on state are filled in by render().
QWidget *DesktopPlaybackChrome::buildTopBar()
{
    auto *bar = new GlassPanel(18, this);
    bar->setObjectName(QStringLiteral("desktopTopStatusBar"));
    bar->setFixedHeight(barRowHeight + 8);
    bar->installEventFilter(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    m_back = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), bar);
    m_back->setIconName(u"arrow_back"_qs);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setRoundSize(36);
    m_back->setToolTip(QStringLiteral("返回"));
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.back)
            m_hooks.back();
    });
    row->addWidget(m_back);
    row->addStretch(1);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("playbackTitle"));
    // render() cuts the title to this same width, so the label does not clip it a second time.
    m_title->setMaximumWidth(titleMaxWidth);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    row->addWidget(m_title);
    row->addStretch(1);

    m_netSpeed = new QLabel(bar);
    m_netSpeed->setObjectName(QStringLiteral("netSpeedLabel"));
    row->addWidget(m_netSpeed);
    // A chip's fixed data. The name becomes the button's object name, by which render() recognises
    // the chip, so the two places must agree.
    struct Chip
    {
        DesktopSidePanel panel;
        const char16_t *label;
        const char *name;
        const char *icon;
    };
    static constexpr Chip chips[] = {
        {DesktopSidePanel::Route, u"切换线路", "routeChip", "route"},
        {DesktopSidePanel::Version, u"版本", "versionChip", "video_file"},
        {DesktopSidePanel::Audio, u"音轨选择", "audioChip", "audiotrack"},
        {DesktopSidePanel::Subtitle, u"字幕选择", "subtitleChip", "subtitles"},
        {DesktopSidePanel::Danmaku, u"弹幕", "danmakuChip", "comment"},
        {DesktopSidePanel::Anime4k, u"Anime4K", "anime4kChip", "auto_fix_normal"},
    };
    for (const Chip &chip : chips) {
        auto *button = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, QString::fromUtf16(chip.label), bar);
        button->setIconName(QString::fromLatin1(chip.icon));
        button->setObjectName(QString::fromLatin1(chip.name));
        const DesktopSidePanel panel = chip.panel;
        connect(button, &QAbstractButton::clicked, this, [this, panel] { m_chrome.toggleDesktopPanel(panel); });
        row->addWidget(button);
        m_chips.append(button);
    }
    return bar;
}

// Builds the seek row above a row with the level bars, the transport buttons and the right group.
// Its sliders report to the controller and are set back from it by render().
QWidget *DesktopPlaybackChrome::buildControlBar()
{
    auto *bar = new GlassPanel(22, this);
    bar->setObjectName(QStringLiteral("desktopControlBar"));
    SnackBar::keepAbove(bar);
    bar->installEventFilter(this);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(16, 8, 16, 10);
    column->setSpacing(4);

    auto *seekRow = new QHBoxLayout;
    m_positionText = new QLabel(bar);
    m_positionText->setObjectName(QStringLiteral("positionText"));
    m_durationText = new QLabel(bar);
    m_durationText->setObjectName(QStringLiteral("durationText"));
    // The first change of a drag opens the scrub and the following ones only move it. Values are
    // milliseconds, rounded to whole numbers for the controller.
    m_seekSlider = new AppSlider(0, 0, 1, [this](double value) {
        if (!m_chrome.scrubbing())
            m_chrome.onScrubStart();
        m_chrome.seekBarChanged(std::llround(value));
    }, bar);
    m_seekSlider->setObjectName(QStringLiteral("seekBar"));
    // The whole length must read against the bar before anything is buffered.
    m_seekSlider->setTrackRole(&ColorScheme::outline);
    // Without focus the slider gets no key events, so a click on it does not make it take the
    // arrow keys.
    m_seekSlider->setFocusPolicy(Qt::NoFocus);
    m_seekSlider->setOnChangeEnd([this](double value) { startGuarded(m_chrome.seekBarReleased(std::llround(value))); });
    seekRow->addWidget(m_positionText);
    seekRow->addWidget(m_seekSlider, 1);
    seekRow->addWidget(m_durationText);
    column->addLayout(seekRow);

    auto *bottom = new QHBoxLayout;
    // Level bars: volume above brightness.
    auto *levels = new QWidget(bar);
    levels->setFixedWidth(levelBarsWidth);
    auto *levelColumn = new QVBoxLayout(levels);
    levelColumn->setContentsMargins(0, 0, 0, 0);
    levelColumn->setSpacing(2);
    // Builds one level row and returns its slider through the reference. Row and slider both carry
    // the target as a property, which is how eventFilter() and render() learn which level they
    // stand for.
    auto levelRow = [&](const QString &glyph, AppSlider *&slider, double min, DesktopLevelTarget target,
                        const QString &tooltip, std::function<void(double)> onChange) {
        auto *row = new ChromeLevelRow(levels);
        row->setObjectName(target == DesktopLevelTarget::Volume ? u"volumeLevelRow"_qs : u"brightnessLevelRow"_qs);
        row->setToolTip(tooltip);
        row->setCursor(Qt::PointingHandCursor);
        row->setProperty("levelTarget", int(target));
        row->installEventFilter(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(4, 0, 0, 0);
        auto *icon = new QLabel(row);
        MaterialIcons::set(icon, glyph, MaterialIcons::medium, QPalette::WindowText);
        icon->setObjectName(QStringLiteral("levelIcon"));
        icon->setFixedWidth(20);
        h->addWidget(icon);
        slider = new AppSlider(min, min, 1.0, std::move(onChange), row);
        slider->setFixedHeight(20);
        slider->setTrackRole(&ColorScheme::outline);
        slider->setFocusPolicy(Qt::NoFocus);
        // A press the slider accepts does not travel up to the row, so the slider has to be
        // watched itself for a press to select its level.
        slider->installEventFilter(this);
        slider->setProperty("levelTarget", int(target));
        h->addWidget(slider, 1);
        levelColumn->addWidget(row);
        m_levelRows.append(row);
    };
    // Volume has to be built first: render() takes entry 0 of m_levelRows as the volume row when
    // it changes the icon.
    levelRow(QStringLiteral("volume_up"), m_volumeSlider, 0.0, DesktopLevelTarget::Volume,
             QStringLiteral("音量（鼠标拖动 / 默认 ↑↓，可自定义）"), [this](double v) { m_chrome.setVolume(v); });
    // This slider starts at minBrightness instead of zero, the same lower limit render() clamps
    // to.
    levelRow(QStringLiteral("brightness_6"), m_brightnessSlider, DesktopChromeController::minBrightness, DesktopLevelTarget::Brightness,
             QStringLiteral("亮度（鼠标拖动 / 默认 ↑↓ 或 Shift+↑↓，可自定义）"), [this](double v) { m_chrome.setBrightness(v); });
    m_volumeSlider->setObjectName(QStringLiteral("volumeBar"));
    m_brightnessSlider->setObjectName(QStringLiteral("brightnessBar"));
    bottom->addWidget(levels);
    bottom->addStretch(1);

    const AppSettings &s = m_chrome.appState().settings();
    Q_UNUSED(s);
    m_rewind = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), bar);
    m_rewind->setIconName(u"fast_rewind"_qs);
    m_rewind->setObjectName(QStringLiteral("rewindButton"));
    m_rewind->setToolTip(QStringLiteral("快退"));
    connect(m_rewind, &QAbstractButton::clicked, this, [this] {
        m_chrome.showControls();
        // The step is read from the settings at each click, so a changed setting applies without
        // rebuilding the bar. The minus sign makes the seek go backwards.
        startGuarded(m_chrome.seekRelative(-std::chrono::seconds(m_chrome.appState().settings().seekBackwardSeconds), false));
    });
    m_playPause = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), bar);
    m_playPause->setIconName(u"play_arrow"_qs);
    m_playPause->setObjectName(QStringLiteral("playPauseButton"));
    m_playPause->setRoundSize(54);
    m_playPause->setEmphasized(true);
    connect(m_playPause, &QAbstractButton::clicked, this, [this] { startGuarded(m_chrome.togglePlayPause(false)); });
    m_forward = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), bar);
    m_forward->setIconName(u"fast_forward"_qs);
    m_forward->setObjectName(QStringLiteral("forwardButton"));
    m_forward->setToolTip(QStringLiteral("快进"));
    connect(m_forward, &QAbstractButton::clicked, this, [this] {
        m_chrome.showControls();
        startGuarded(m_chrome.seekRelative(std::chrono::seconds(m_chrome.appState().settings().seekForwardSeconds), false));
    });
    bottom->addWidget(m_rewind);
    bottom->addWidget(m_playPause);
    bottom->addWidget(m_forward);
    bottom->addStretch(1);

    auto *right = new QWidget(bar);
    right->setFixedWidth(rightGroupWidth);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addStretch(1);
    // A first text only; render() replaces it with the current rate.
    m_speedChip = new PlaybackChromeButton(PlaybackChromeButton::Shape::Chip, QStringLiteral("1x"), right);
    m_speedChip->setIconName(u"speed"_qs);
    m_speedChip->setObjectName(QStringLiteral("speedChip"));
    connect(m_speedChip, &QAbstractButton::clicked, this, [this] { m_chrome.toggleSpeedPanel(); });
    m_fullscreenButton = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), right);
    m_fullscreenButton->setObjectName(QStringLiteral("fullscreenButton"));
    m_fullscreenButton->setRoundSize(40);
    connect(m_fullscreenButton, &QAbstractButton::clicked, this, [this] { m_chrome.toggleFullscreen(); });
    m_episodesButton = new PlaybackChromeButton(PlaybackChromeButton::Shape::Round, QString(), right);
    m_episodesButton->setIconName(u"format_list_numbered"_qs);
    m_episodesButton->setObjectName(QStringLiteral("episodesButton"));
    m_episodesButton->setRoundSize(40);
    m_episodesButton->setToolTip(QStringLiteral("选集"));
    connect(m_episodesButton, &QAbstractButton::clicked, this,
            [this] { m_chrome.toggleDesktopPanel(DesktopSidePanel::Episode); });
    rightRow->addWidget(m_speedChip);
    rightRow->addWidget(m_fullscreenButton);
    rightRow->addWidget(m_episodesButton);
    bottom->addWidget(right);
    column->addLayout(bottom);
    return bar;
}

// The list is a child of the chrome and not of the control bar, so it can float above the bar,
// where layoutOverlays() puts it. m_speedChooser and m_rateList point to this same widget.
QWidget *DesktopPlaybackChrome::buildSpeedChooser()
{
    m_rateList = new RateList(QList<double>(desktopPlaybackSpeeds.begin(), desktopPlaybackSpeeds.end()), &fmtRate, this);
    m_rateList->setObjectName(QStringLiteral("speedChooser"));
    connect(m_rateList, &RateList::rateChosen, this, [this](double speed) { m_chrome.setRate(speed); });
    return m_rateList;
}

// Brings every widget in line with the two controllers. Nothing is compared with an earlier state
// except where a needless update would disturb something, such as a dragged slider, the stacking
// order or the volume icon.
void DesktopPlaybackChrome::render()
{
    PlayNetworkController &playback = m_chrome.playback();
    const bool ready = playback.playerReady();
    const bool enabled = m_chrome.chromeEnabled();
    // The controls need a ready player as well as the controller's wish to show them, so nothing
    // but the spinner logic and the plain surface is left before that.
    const bool visible = ready && m_chrome.controlsVisible();
    const QColor ink = inkOf(this);

    // Before the player is ready the surface shows only the spinner or the failure.
    m_bufferSpinner->setVisible(ready && playback.buffering());
    // What comes back stands above what was raised while it was away.
    const auto fade = [](ChromeFade *chromeFade, QWidget *w, bool shown) {
        // isShown() is read before setShown() changes it, so the widget is raised once each time
        // it comes back and not on every render.
        if (shown && !chromeFade->isShown())
            w->raise();
        chromeFade->setShown(shown);
    };
    fade(m_topBarFade, m_topBar, visible);
    fade(m_controlBarFade, m_controlBar, visible);
    // The speed list has no fade: it appears and disappears at once, and goes whenever the
    // controls go.
    m_speedChooser->setVisible(visible && m_chrome.speedPanelOpen());
    const DesktopSidePanel panel = m_chrome.sidePanel();
    fade(m_sidePanelFade, m_sidePanel, visible && panel != DesktopSidePanel::None);

    // Top bar.
    m_back->setEnabled(!m_hooks.canGoBack || m_hooks.canGoBack());
    // The casts give the braced list a single element type. The ink is set on each render, so the
    // labels follow a change of theme.
    for (QWidget *w : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_netSpeed), static_cast<QWidget *>(m_positionText),
                       static_cast<QWidget *>(m_durationText), static_cast<QWidget *>(m_sidePanelTitle)})
        setInk(w, ink);
    for (QLabel *icon : findChildren<QLabel *>(u"levelIcon"_qs))
        setInk(icon, ink);
    const QString title = m_hooks.title ? m_hooks.title() : QString();
    // Measured with the label's own bold font, since regular metrics would come out too narrow.
    m_title->setText(QFontMetrics(m_title->font()).elidedText(title, Qt::ElideRight, titleMaxWidth));
    m_netSpeed->setText(u"缓冲网速 "_qs + m_chrome.netSpeed().label());
    const bool anime4kOn = playback.anime4kPreset() != Anime4kPreset::Off;
    // A chip lights up when its panel is open, or when extra says that its feature is in use: a
    // route switch under way, a version selected, or an Anime4K preset other than Off.
    for (PlaybackChromeButton *chip : std::as_const(m_chips)) {
        chip->setEnabled(enabled);
        const QString name = chip->objectName();
        DesktopSidePanel chipPanel = DesktopSidePanel::None;
        bool extra = false;
        if (name == u"routeChip") {
            chipPanel = DesktopSidePanel::Route;
            const QString base = playback.server().baseUrl().trimmed();
            // With an empty address there is no route to look up, so the tooltip gets no remark.
            chip->setToolTip(desktopRouteTooltipText(base, base.isEmpty() ? std::nullopt : playback.routes().remarkOf(base)));
            extra = playback.routes().switching();
            chip->setText(extra ? u"切换中"_qs : u"切换线路"_qs);
            chip->setIconName(extra ? u"sync"_qs : u"route"_qs);
        }
        else if (name == u"versionChip") {
            chipPanel = DesktopSidePanel::Version;
            chip->setToolTip(versionTooltipText());
            // Missing, empty and blank ids all count as no version selected.
            extra = !playback.selection().selectedMediaSourceId.value_or(QString()).trimmed().isEmpty();
        } else if (name == u"audioChip")
            chipPanel = DesktopSidePanel::Audio;
        else if (name == u"subtitleChip")
            chipPanel = DesktopSidePanel::Subtitle;
        else if (name == u"danmakuChip")
            chipPanel = DesktopSidePanel::Danmaku;
        else if (name == u"anime4kChip") {
            chipPanel = DesktopSidePanel::Anime4k;
            extra = anime4kOn;
            chip->setText(u"Anime4K"_qs);
            chip->setIconName(anime4kOn ? u"auto_fix_high"_qs : u"auto_fix_normal"_qs);
        }
        // Each chip name needs a branch above. With chipPanel left at None, a chip would look
        // active whenever no panel is open.
        chip->setActive(panel == chipPanel || extra);
    }

    // Control bar.
    const auto duration = ready ? playback.playerService().duration() : std::chrono::microseconds(0);
    // Microseconds to milliseconds: 90500000 becomes 90500. The floor of 1 keeps the slider's
    // range from being empty while the duration is zero.
    const double maxMs = std::max<double>(1, double(duration.count() / 1000));
    m_positionText->setText(fmtClock(playback.lastPosition()));
    m_durationText->setText(fmtClock(duration));
    m_seekSlider->setEnabled(enabled && duration.count() > 0);
    // A last position beyond the duration, or one left while the duration counts as zero, is
    // pulled into the range.
    const double valueMs = std::clamp(double(playback.lastPosition().count() / 1000), 0.0, maxMs);
    // The new range goes in before the values, which are clamped to it and not to the previous
    // one.
    m_seekSlider->setRange(0, maxMs);
    const double bufferedMs = double(playback.bufferedPosition().count() / 1000);
    // The buffered mark is kept from falling behind the handle: with the position at 60000 and the
    // buffer reported at 45000 it stands at 60000.
    m_seekSlider->setSecondaryValue(std::clamp(std::max(bufferedMs, valueMs), 0.0, maxMs));
    // While the user drags, the handle belongs to the pointer, and playback must not move it.
    if (!m_seekSlider->dragging())
        m_seekSlider->setValue(valueMs);

    const double volume = m_chrome.currentVolume();
    m_volumeSlider->setEnabled(enabled);
    m_brightnessSlider->setEnabled(enabled);
    if (!m_volumeSlider->dragging())
        m_volumeSlider->setValue(volume);
    if (!m_brightnessSlider->dragging())
        m_brightnessSlider->setValue(std::clamp(m_chrome.brightness(), DesktopChromeController::minBrightness, 1.0));
    for (QWidget *row : std::as_const(m_levelRows)) {
        // The cast holds because buildControlBar() puts nothing but ChromeLevelRow objects into
        // this list.
        static_cast<ChromeLevelRow *>(row)->setHighlighted(row->property("levelTarget").toInt() == int(m_chrome.levelTarget()));
    }
    if (QLabel *volumeIcon = m_levelRows.value(0) ? m_levelRows[0]->findChild<QLabel *>(u"levelIcon"_qs) : nullptr)
        {
        // Anything up to 0.001 counts as silent, so a tiny rounding rest does not keep the loud
        // icon.
        const QString glyph = volume <= 0.001 ? u"volume_off"_qs : u"volume_up"_qs;
        // render() runs often, so the icon is set again only when the glyph really changes.
        if (MaterialIcons::nameOf(volumeIcon) != glyph)
            MaterialIcons::set(volumeIcon, glyph, MaterialIcons::medium, QPalette::WindowText);
    }

    const bool playing = ready && playback.playerService().isPlaying();
    for (PlaybackChromeButton *b : {m_rewind, m_playPause, m_forward, m_speedChip, m_fullscreenButton, m_episodesButton})
        b->setEnabled(enabled);
    m_playPause->setIconName(playing ? u"pause"_qs : u"play_arrow"_qs);
    m_playPause->setToolTip(playing ? u"暂停"_qs : u"播放"_qs);
    const double rate = m_chrome.rate();
    m_speedChip->setText(fmtRate(rate) + u'x');
    m_speedChip->setActive(m_chrome.speedPanelOpen());
    // The new text can need another width, for example "1.25x" after "1x", so the layout is told
    // to ask for the size again.
    m_speedChip->updateGeometry();
    m_fullscreenButton->setIconName(m_chrome.fullscreen() ? u"fullscreen_exit"_qs : u"fullscreen"_qs);
    m_fullscreenButton->setToolTip(m_chrome.fullscreen() ? u"Exit fullscreen"_qs : u"Fullscreen"_qs);
    m_episodesButton->setIconName(panel == DesktopSidePanel::Episode ? u"close"_qs : u"format_list_numbered"_qs);

    m_rateList->setCurrentRate(rate);
    m_rateList->setChipsEnabled(enabled);

    // Side panel.
    m_sidePanelTitle->setText(desktopSidePanelTitle(panel));
    // The content panels follow the open panel alone and not the controls' visibility, so the
    // content stays in place while the side panel fades out.
    m_anime4kPanel->setVisible(panel == DesktopSidePanel::Anime4k);
    if (auto *danmakuPanel = m_sidePanel->findChild<DesktopDanmakuPanel *>())
        danmakuPanel->setVisible(panel == DesktopSidePanel::Danmaku);
    // Unlike the two panels above, the network panels are told None as soon as the controls are
    // hidden, even if the controller still has one open.
    m_networkPanels->render(visible ? panel : DesktopSidePanel::None);
    // The rows are refreshed only while their panel is the open one, and the controller learns the
    // player's readiness before they are drawn from its state.
    if (panel == DesktopSidePanel::Anime4k) {
        m_chrome.setAnime4kPanelPlayerReady(ready);
        renderAnime4kRows();
    }
    if (auto *divider = m_sidePanel->findChild<QWidget *>(u"sidePanelDivider"_qs)) {
        QPalette p = divider->palette();
        QColor line = ink;
        line.setAlphaF(0.14);
        p.setColor(QPalette::Window, line);
        divider->setPalette(p);
    }
    // Placed last, because the texts and icons set above can change the size hints that the
    // geometry is worked out from.
    layoutOverlays();
    // paintEvent() reads the veils, the speed text and the toast from the controllers, so a change
    // in them needs a repaint of this widget too.
    update();
}

// Prefers the media source the playback reports, then the one selected, and passes an empty id
// when there is neither.
QString DesktopPlaybackChrome::versionTooltipText() const
{
    PlayNetworkController &playback = m_chrome.playback();
    const QString id = playback.mediaSourceId().value_or(playback.selection().selectedMediaSourceId.value_or(QString()));
    return desktopVersionTooltipText(id, playback.selection().mediaSources);
}

// Places the overlays by hand, since they overlap the picture and no layout holds them. It depends
// on the fullscreen state, this widget's size and the size hints, so it runs on each resize and at
// the end of each render().
void DesktopPlaybackChrome::layoutOverlays()
{
    const bool full = m_chrome.fullscreen();
    const int inset = full ? fullscreenInset : windowedInset;
    const QRect area = rect().adjusted(inset, inset, -inset, -inset);
    // At least 980 wide, wider if the content asks for it, but not beyond the area. In an area of
    // 1400 a hint of 900 gives 980 and a hint of 1100 gives 1100; an area of 800 gives 800.
    const int topWidth = std::min(area.width(), std::max(m_topBar->sizeHint().width(), std::min(area.width(), 980)));
    m_topBar->setGeometry(area.left() + (area.width() - topWidth) / 2, area.top(), topWidth, m_topBar->sizeHint().height());
    const int controlWidth = std::min(area.width(), 980);
    const int controlHeight = m_controlBar->sizeHint().height();
    // QRect's bottom() is the last row inside, hence the + 1. With the area's last row at 711 and
    // a bar 120 high, the bar starts at 592 and ends exactly on 711.
    m_controlBar->setGeometry(area.left() + (area.width() - controlWidth) / 2, area.bottom() + 1 - controlHeight,
                              controlWidth, controlHeight);
    const QSize speedSize(RateList::listWidth, m_speedChooser->sizeHint().height());
    // Placed from the control bar's geometry, so the bar has to be positioned first. The list ends
    // 8 px above it, near its right end.
    m_speedChooser->setGeometry(m_controlBar->geometry().right() - speedSize.width() - 8,
                                m_controlBar->geometry().top() - speedSize.height() - 8, speedSize.width(), speedSize.height());
    const int windowWidth = window() ? window()->width() : width();
    // The share is taken from the whole window, but the panel may not be wider than the area this
    // widget offers.
    const int panelWidth = std::min(sidePanelWidthFor(windowWidth), area.width());
    const int top = full ? 44 : 56;
    const int bottom = full ? 104 : 124;
    // The top and bottom margins leave room for the bars, with a floor on the height. Windowed, an
    // area 600 high gives 600 - 56 - 124 = 420, while one 250 high would give 70 and gets 120.
    m_sidePanel->setGeometry(area.right() + 1 - panelWidth, area.top() + top, panelWidth,
                             std::max(120, area.height() - top - bottom));
    QRect spinner(QPoint(), m_bufferSpinner->sizeHint());
    // Centred on the whole widget and not on the inset area, though both have the same centre
    // since the inset is equal on all sides.
    spinner.moveCenter(rect().center());
    m_bufferSpinner->setGeometry(spinner);
}

void DesktopPlaybackChrome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

// Draws on the chrome's own surface, which lies beneath all its child widgets, so the veils darken
// the picture but not the bars. The order is brightness veil, buffering veil with its text, then
// the toast on top.
void DesktopPlaybackChrome::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    PlayNetworkController &playback = m_chrome.playback();
    if (!playback.playerReady())
        return;
    // Brightness veil over the picture.
    if (const double veil = m_chrome.veilOpacity(); veil > 0)
        p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(veil * 255))));
    // A fixed second veil of 110 out of 255, about 43% black, which adds to the brightness veil if
    // there is one.
    if (playback.buffering()) {
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        p.setPen(Qt::white);
        // The text starts 12 px below the spinner and relies on the place layoutOverlays() gave
        // it.
        const int textTop = m_bufferSpinner->geometry().bottom() + 1 + 12;
        p.drawText(QRect(0, textTop, width(), fontMetrics().height()), Qt::AlignHCenter | Qt::AlignTop,
                   u"网速："_qs + m_chrome.netSpeed().label());
    }
    // The toast: a dark pill centred over the picture.
    if (const std::optional<QString> &text = m_chrome.gestureOverlayText())
        paintGestureToast(p, rect(), font(), m_chrome.gestureOverlayIcon(), *text);
}

// ---- the gesture area: what the bars and panels leave of the picture

void DesktopPlaybackChrome::mousePressEvent(QMouseEvent *event)
{
    // A press the tracker does not want is ignored, which lets Qt offer it to the parent widget.
    if (!m_gestures->press(event))
        event->ignore();
}

void DesktopPlaybackChrome::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Hidden bars receive no enter events, so their geometry is tested here against the pointer.
    // It stays valid because layoutOverlays() places them whether they are shown or not. The
    // second argument tells the top bar (true) from the control bar (false).
    if (!m_chrome.controlsVisible() && m_chrome.playback().playerReady()) {
        if (m_topBar->geometry().contains(pos.toPoint()))
            m_chrome.setBarHover(true, true);
        else if (m_controlBar->geometry().contains(pos.toPoint()))
            m_chrome.setBarHover(true, false);
    }
    // The tracker gets each move, including those that have just brought a bar back.
    m_gestures->move(event);
}

void DesktopPlaybackChrome::mouseReleaseEvent(QMouseEvent *event)
{
    m_gestures->release(event);
}

void DesktopPlaybackChrome::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_gestures->doubleClick(event);
}

// Watches the bars for hover and presses, and the level rows and sliders for the level the user
// turns to. It only observes: each event goes on to its widget.
bool DesktopPlaybackChrome::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_topBar || watched == m_controlBar) {
        if (type == QEvent::Enter)
            m_chrome.setBarHover(true, watched == m_topBar);
        else if (type == QEvent::Leave)
            m_chrome.setBarHover(false, watched == m_topBar);
        else if (type == QEvent::MouseButtonPress && watched == m_controlBar)
            m_chrome.showControls(false);
    }
    // The bars don't carry this property, so for them the variant is invalid and the level target
    // stays as it is.
    const QVariant level = watched->property("levelTarget");
    if (level.isValid() && m_chrome.chromeEnabled() && (type == QEvent::Enter || type == QEvent::MouseButtonPress))
        m_chrome.setLevelTarget(DesktopLevelTarget(level.toInt()));
    return QWidget::eventFilter(watched, event);
}

} // namespace tavimo
