/*
 * Builds the widgets of a playback bar once in the constructor and from then on rewrites their
 * texts, icons and visibility in rebuild(). That method draws on the last parameters given to
 * setParams(), the stored clock time and the stored battery level; the two timers, the battery
 * coroutine and a theme change lead back to it. Clicks go the other way: they look up a callback
 * in the current parameters and start it as a guarded task without waiting. The play-pause button
 * therefore swaps its icon only when the page answers with new parameters. Both menus are made
 * afresh for each opening and delete themselves on closing.
 */
#include "player/playback_controls.h"

#include "core/guarded_task.h"
#include "player/format_bytes_per_second.h"
#include "player/playback_action_call.h"
#include "player/playback_icons.h"
#include "player/playback_seek_bar.h"
#include "player/playback_texts.h"
#include "ui/device/device_type.h"
#include "ui/inherited_scope.h"
#include "ui/theme_scope.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace tavimo {

namespace {

constexpr QRgb menuBackground = 0xFF202020;
constexpr int chipIconSize = 12;
constexpr int buttonSize = 48;
constexpr int playPauseIconSize = 44;
constexpr int stepIconSize = 28;

// Takes alpha as a fraction from 0 to 1, not as a byte: 0.8 is the same as 204 of 255.
QColor whiteAt(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// A pill of black at alpha 0.25 with an icon and a short text, both white at alpha 0.85.
class StatusChip : public QLabel
{
public:
    StatusChip(const QString &name, PlaybackIcon icon, QWidget *parent) : QLabel(parent), m_icon(icon)
    {
        setObjectName(name);
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, whiteAt(0.85));
        setPalette(p);
        // The left margin of 8 + 12 + 4 = 24 pixels keeps the label's text clear of the icon,
        // which paintEvent() draws at x = 8. Changing the icon size or its x position means
        // changing this sum too.
        setContentsMargins(8 + chipIconSize + 4, 3, 8, 3);
        setVisible(false);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block so that it ends before QLabel::paintEvent()
            // opens another one on the same widget; Qt allows one active painter per device. The
            // order also puts the text on top of the pill.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 64));
            // A corner radius of half the height turns both ends into half circles at whatever
            // height the font gives.
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            p.drawPixmap(8, (height() - chipIconSize) / 2,
                         playbackPixmap(m_icon, whiteAt(0.85), chipIconSize, 0, devicePixelRatioF()));
        }
        QLabel::paintEvent(event);
    }

private:
    PlaybackIcon m_icon;
};

QToolButton *iconButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(buttonSize, buttonSize);
    button->setIconSize(QSize(stepIconSize, stepIconSize));
    return button;
}

// The replay and forward icons carry the step for 5, 10 and 30 seconds only.
int iconNumberFor(int seconds)
{
    // A step of 15 gives 0, for example; the tooltip set in rebuild() still names the real number
    // of seconds.
    return seconds == 5 || seconds == 10 || seconds == 30 ? seconds : 0;
}

// The menu deletes itself when it closes, so a caller must not keep the pointer past that. One
// that is never opened lives until its parent is destroyed. The colours are fixed and do not
// follow the theme.
QMenu *darkMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPalette p = menu->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(menuBackground));
    p.setColor(QPalette::Base, QColor::fromRgba(menuBackground));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    menu->setPalette(p);
    return menu;
}

} // namespace

// The clock is kept by reference and must outlive the bar. The default parameters leave the
// callbacks unset, which runAction() and the menu handlers tolerate.
PlaybackControls::PlaybackControls(PlaybackControlsParams params, Clock &clock, QWidget *parent)
    : QWidget(parent), m_params(std::move(params)), m_clock(clock), m_now(clock.now()),
      m_clockTimer(new QTimer(this)), m_batteryTimer(new QTimer(this))
{
    m_clockTimer->setObjectName(u"clockTimer"_qs);
    m_clockTimer->setInterval(clockInterval);
    // The time is shown as HH:mm, so with a tick every 30 seconds the text trails the real minute
    // by about half a minute at most.
    connect(m_clockTimer, &QTimer::timeout, this, [this] {
        m_now = m_clock.now();
        rebuild();
    });
    m_batteryTimer->setObjectName(u"batteryTimer"_qs);
    m_batteryTimer->setInterval(batteryInterval);
    connect(m_batteryTimer, &QTimer::timeout, this, [this] { startGuarded(refreshBattery()); });

    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(12, 8, 12, 8);
    panel->setSpacing(4);

    m_chipRow = new QWidget(this);
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    m_leftChips = new QHBoxLayout;
    m_rightChips = new QHBoxLayout;
    chips->addLayout(m_leftChips);
    chips->addStretch(1);
    chips->addLayout(m_rightChips);
    m_netSpeedChip = new StatusChip(u"netSpeedChip"_qs, PlaybackIcon::Download, m_chipRow);
    m_clockChip = new StatusChip(u"clockChip"_qs, PlaybackIcon::Clock, m_chipRow);
    m_batteryChip = new StatusChip(u"batteryChip"_qs, PlaybackIcon::Battery, m_chipRow);
    m_bufferChip = new StatusChip(u"bufferChip"_qs, PlaybackIcon::Downloading, m_chipRow);
    m_leftChips->addWidget(m_netSpeedChip);
    m_rightChips->addWidget(m_clockChip);
    m_rightChips->addWidget(m_batteryChip);
    m_rightChips->addWidget(m_bufferChip);
    panel->addWidget(m_chipRow);

    auto *main = new QHBoxLayout;
    main->setSpacing(8);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    white.setColor(QPalette::ButtonText, Qt::white);
    m_positionText = new QLabel(this);
    m_positionText->setObjectName(u"positionText"_qs);
    m_positionText->setPalette(white);
    m_seekBar = new PlaybackSeekBar(this);
    m_durationText = new QLabel(this);
    m_durationText->setObjectName(u"durationText"_qs);
    m_durationText->setPalette(white);
    m_speedButton = new QToolButton(this);
    m_speedButton->setObjectName(u"speedButton"_qs);
    m_speedButton->setToolTip(u"倍速"_qs);
    m_speedButton->setAutoRaise(true);
    m_speedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_speedButton->setPalette(white);
    QFont bold = m_speedButton->font();
    bold.setBold(true);
    m_speedButton->setFont(bold);
    m_menuButton = iconButton(u"menuButton"_qs, this);
    m_menuButton->setToolTip(u"更多"_qs);
    m_menuButton->setIcon(playbackIcon(PlaybackIcon::MoreVertical, Qt::white, stepIconSize));
    main->addWidget(m_positionText);
    main->addWidget(m_seekBar, 1);
    main->addWidget(m_durationText);
    main->addWidget(m_speedButton);
    main->addWidget(m_menuButton);
    panel->addLayout(main);

    auto *buttons = new QHBoxLayout;
    // An empty twin of the episode button. With it the row has two 48-pixel items on each side of
    // play-pause and equal stretches, which keeps play-pause centred. It must keep the button's
    // size and be shown and hidden together with it.
    m_episodeSpacer = new QWidget(this);
    m_episodeSpacer->setObjectName(u"episodeSpacer"_qs);
    m_episodeSpacer->setFixedSize(buttonSize, buttonSize);
    m_stepBack = iconButton(u"stepBackButton"_qs, this);
    m_playPause = iconButton(u"playPauseButton"_qs, this);
    m_playPause->setIconSize(QSize(playPauseIconSize, playPauseIconSize));
    m_playPause->setFocusPolicy(Qt::StrongFocus);
    m_stepForward = iconButton(u"stepForwardButton"_qs, this);
    m_episodeButton = iconButton(u"episodeButton"_qs, this);
    m_episodeButton->setIcon(playbackIcon(PlaybackIcon::NumberedList, Qt::white, stepIconSize));
    buttons->addWidget(m_episodeSpacer);
    buttons->addStretch(1);
    buttons->addWidget(m_stepBack);
    buttons->addWidget(m_playPause);
    buttons->addWidget(m_stepForward);
    buttons->addWidget(m_episodeButton);
    buttons->addStretch(1);
    panel->addLayout(buttons);

    connect(m_seekBar, &PlaybackSeekBar::shownChanged, this, &PlaybackControls::updatePositionText);
    // The handlers read m_params at the moment of the click, so callbacks replaced through
    // setParams() take effect without reconnecting.
    connect(m_stepBack, &QToolButton::clicked, this, [this] { runAction(m_params.onSeekBackward); });
    connect(m_stepForward, &QToolButton::clicked, this, [this] { runAction(m_params.onSeekForward); });
    connect(m_playPause, &QToolButton::clicked, this,
            [this] { runAction(m_params.isPlaying ? m_params.onPause : m_params.onPlay); });
    connect(m_episodeButton, &QToolButton::clicked, this, [this] { runAction(m_params.onEpisodeList); });
    connect(m_speedButton, &QToolButton::clicked, this, [this] {
        if (!m_params.enabled)
            return;
        // popup() returns at once and the menu lives on by itself, so nothing here waits for a
        // choice.
        createSpeedMenu()->popup(m_speedButton->mapToGlobal(QPoint(0, 0)));
    });
    // This path does not look at the enabled flag. The button is visible only while onSwitchCore
    // is set, the one action its menu offers.
    connect(m_menuButton, &QToolButton::clicked, this,
            [this] { createMoreMenu()->popup(m_menuButton->mapToGlobal(QPoint(0, 0))); });

    // Has to come after the widgets and layouts are made: it may start refreshBattery(), which
    // ends in rebuild(), and that touches nearly all of them.
    syncStatusTimers();
    rebuild();
}

PlaybackControls::~PlaybackControls() = default;

// Bounds the step named in the tooltips and icons: 0 becomes 1 and 300 becomes 120. The seek
// callbacks are called without this number, so the page decides how far a click really moves.
int PlaybackControls::clampedSeekStep(int seconds)
{
    return std::clamp(seconds, 1, 120);
}

// Worked out from the theme scope on each call and never stored, so a caller always gets the look
// of the current theme.
PlaybackControlsLook PlaybackControls::look() const
{
    return PlaybackControlsLook::of(ThemeScope::of(this));
}

void PlaybackControls::setParams(PlaybackControlsParams params)
{
    // Compared before the move below overwrites the old values. The timers are restarted only when
    // one of these flags changes; restarting them on each call would keep them from ever firing on
    // a page that passes new parameters more often than the interval, and would read the battery
    // each time.
    const bool timersChanged =
        params.showSystemTime != m_params.showSystemTime || params.showBattery != m_params.showBattery;
    m_params = std::move(params);
    if (timersChanged)
        syncStatusTimers();
    rebuild();
}

void PlaybackControls::syncStatusTimers()
{
    m_clockTimer->stop();
    m_batteryTimer->stop();
    if (m_params.showSystemTime) {
        // The stored time may be old, since the timer does not run while the clock is hidden, and
        // the first tick is 30 seconds away.
        m_now = m_clock.now();
        m_clockTimer->start();
    }
    if (m_params.showBattery) {
        // Reads the level now, because the timer's first timeout comes only after a full minute.
        startGuarded(refreshBattery());
        m_batteryTimer->start();
    } else {
        // Forgets the level so that turning the chip on again does not start with an outdated
        // percentage.
        m_batteryLevel.reset();
    }
}

QCoro::Task<> PlaybackControls::refreshBattery()
{
    // The bar may be destroyed while the coroutine is suspended. The result therefore goes into a
    // local variable, and no member may be touched between the co_await and the check of this
    // pointer.
    QPointer<PlaybackControls> self(this);
    std::optional<int> level;
    try {
        level = co_await DeviceType::batteryLevel();
    } catch (...) {
        // A failed read counts as an unknown level, which hides the chip instead of reporting an
        // error.
        level.reset();
    }
    if (!self)
        co_return;
    m_batteryLevel = level;
    rebuild();
}

// Does nothing while the bar is disabled, and an unset action is harmless. callMaybe() takes its
// function by value, so the running action keeps its own copy even if setParams() replaces
// m_params in the meantime.
void PlaybackControls::runAction(const PlaybackAction &action)
{
    if (!m_params.enabled)
        return;
    // The bar does not wait for the page's actions.
    startGuarded(callMaybe(action));
}

void PlaybackControls::updatePositionText()
{
    m_positionText->setText(playbackClockText(std::llround(m_seekBar->shownMs())));
}

// Sets each state from scratch and keeps no record of what changed, so it can be called at any
// time and as often as needed once the constructor has made the widgets.
void PlaybackControls::rebuild()
{
    const PlaybackControlsLook look = this->look();
    const PlaybackControlsParams &p = m_params;

    // Chips.
    const bool netChip = p.showBufferSpeed && p.netSpeed.has_value();
    // The chip needs both the flag and a value; the same condition guards the dereference of the
    // optional below.
    m_netSpeedChip->setVisible(netChip);
    if (netChip)
        m_netSpeedChip->setText(u"网速 " + formatBytesPerSecond(*p.netSpeed));
    m_clockChip->setVisible(p.showSystemTime);
    if (p.showSystemTime)
        m_clockChip->setText(m_now.toLocalTime().toString(u"HH:mm"_qs));
    // Stays false until the first battery read has succeeded, even with showBattery set.
    const bool batteryChip = p.showBattery && m_batteryLevel.has_value();
    m_batteryChip->setVisible(batteryChip);
    if (batteryChip)
        m_batteryChip->setText(QString::number(std::clamp(*m_batteryLevel, 0, 100)) + u'%');
    const bool bufferChip = p.showBufferSpeed && p.buffering;
    // With a known rate the text shows one decimal, limited to 99: 1.26 reads 1.3× and 250 reads
    // 99.0×. Without one it only says that buffering is going on.
    m_bufferChip->setVisible(bufferChip);
    if (bufferChip)
        m_bufferChip->setText(p.bufferRate ? u"缓冲 " + QString::number(std::clamp(*p.bufferRate, 0.0, 99.0), 'f', 1) + u"×"
                                           : u"缓冲中"_qs);
    // Hides the whole row when it has no chip, so that it takes no height. The conditions are used
    // rather than the chips' isVisible(), which is false for as long as the bar itself is hidden.
    m_chipRow->setVisible(netChip || p.showSystemTime || batteryChip || bufferChip);

    // Main row.
    m_seekBar->setParams(p, look);
    m_seekBar->setEnabled(p.enabled);
    // Takes its value from the seek bar, so it must follow the bar's setParams() call above.
    updatePositionText();
    // The whole-number division drops the remainder and the lower bound lifts an empty duration:
    // counts of 0 and 400 both give 1, and 61999 gives 61.
    m_durationText->setText(playbackClockText(std::max<qint64>(1, p.duration.count() / 1000)));
    m_speedButton->setText(playbackRateText(p.rate) + u'x');
    m_speedButton->setIcon(playbackIcon(PlaybackIcon::Speed, Qt::white, 16));
    m_speedButton->setEnabled(p.enabled);
    m_menuButton->setVisible(bool(p.onSwitchCore));

    // Button row.
    const int back = clampedSeekStep(p.seekBackSeconds);
    const int forward = clampedSeekStep(p.seekForwardSeconds);
    m_stepBack->setToolTip(u"快退 " + QString::number(back) + u" 秒");
    // An icon cannot be asked which number it was drawn with, so the property keeps that number
    // readable on the button.
    m_stepBack->setProperty("iconNumber", iconNumberFor(back));
    m_stepBack->setIcon(playbackIcon(PlaybackIcon::Replay, Qt::white, stepIconSize, iconNumberFor(back)));
    m_stepForward->setToolTip(u"快进 " + QString::number(forward) + u" 秒");
    m_stepForward->setProperty("iconNumber", iconNumberFor(forward));
    m_stepForward->setIcon(playbackIcon(PlaybackIcon::Forward, Qt::white, stepIconSize, iconNumberFor(forward)));
    m_playPause->setToolTip(p.isPlaying ? u"暂停"_qs : u"播放"_qs);
    m_playPause->setIcon(playbackIcon(p.isPlaying ? PlaybackIcon::PauseCircle : PlaybackIcon::PlayCircle, look.accent,
                                      playPauseIconSize));
    const bool episodes = bool(p.onEpisodeList);
    m_episodeSpacer->setVisible(episodes);
    m_episodeButton->setVisible(episodes);
    m_episodeButton->setToolTip(p.episodeListLabel);
    for (QToolButton *button : {m_stepBack, m_playPause, m_stepForward, m_episodeButton})
        button->setEnabled(p.enabled);
    update();
}

QMenu *PlaybackControls::createSpeedMenu()
{
    const PlaybackControlsLook look = this->look();
    QMenu *menu = darkMenu(this);
    menu->setObjectName(u"speedMenu"_qs);
    const double current = std::clamp(m_params.rate, 0.1, 8.0);
    for (const double rate : menuRates) {
        // Rates are compared with a tolerance because they are floating-point: 1.004 ticks the 1.0
        // entry, while 1.1 ticks none. The entries lie at least 0.25 apart, so no two can match.
        const bool chosen = std::abs(rate - current) < 0.01;
        QAction *action = menu->addAction(
            chosen ? playbackIcon(PlaybackIcon::Check, look.accent, 18) : playbackIcon(PlaybackIcon::Speed, whiteAt(0.8), 18),
            playbackRateText(rate) + u'x');
        action->setData(rate);
        action->setCheckable(true);
        action->setChecked(chosen);
        // Makes the current rate the highlighted entry, from which the arrow keys move on.
        if (chosen)
            menu->setActiveAction(action);
        // A choice is only reported to the page. The tick moves when setParams() has brought the
        // new rate and the menu is created again.
        connect(action, &QAction::triggered, this, [this, rate] {
            if (m_params.onRateSelected)
                startGuarded(m_params.onRateSelected(rate));
        });
    }
    return menu;
}

QMenu *PlaybackControls::createMoreMenu()
{
    const PlaybackControlsLook look = this->look();
    QMenu *menu = darkMenu(this);
    menu->setObjectName(u"moreMenu"_qs);
    QAction *switchCore = menu->addAction(playbackIcon(PlaybackIcon::Tune, look.accent, 18), u"切换内核"_qs);
    // Identifies the entry independently of its displayed text.
    switchCore->setData(u"switchCore"_qs);
    // The callback is looked up when the entry is chosen, so one that was cleared while the menu
    // was open simply does nothing.
    connect(switchCore, &QAction::triggered, this, [this] { startGuarded(callMaybe(m_params.onSwitchCore)); });
    return menu;
}

bool PlaybackControls::event(QEvent *event)
{
    // The accent colour is drawn into the icons when they are made, so a repaint alone would leave
    // them in the old theme's colour. The event still goes on to QWidget afterwards.
    if (event->type() == InheritedScope::changeEventType())
        rebuild();
    return QWidget::event(event);
}

void PlaybackControls::paintEvent(QPaintEvent *)
{
    const PlaybackControlsLook look = this->look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect());
    QPainterPath panel;
    if (look.border) {
        // A pen is centred on its path, so the box shrinks by half the border width to keep the
        // outer half from being cut off at the widget's edge. A border 2 wide moves each side in
        // by 1.
        const double half = look.border->width / 2;
        box.adjust(half, half, -half, -half);
    }
    panel.addRoundedRect(box, look.radius, look.radius);
    painter.fillPath(panel, look.panel);
    if (look.border) {
        painter.setPen(QPen(look.border->color, look.border->width));
        painter.drawPath(panel);
    }
}

} // namespace tavimo
