/*
 * Draws the TV layout's two bars over the picture: title, speed and clock at the top, one
 * exchangeable panel at the bottom. Changes in the chrome, the tracks, the episodes, the app state
 * or the bars' controller lead to render, which shows or hides the bars, refreshes the texts and
 * compares panelKey with the key of the built panel. Only a difference makes rebuildPanel replace
 * the content; position and buffer are updated in place. Focus follows separately, through
 * zero-delay timers that check the state again before they move it.
 */
#include "app/pages/network_playback/tv_playback_bars.h"

#include "app/pages/network_playback/desktop_chrome_controller.h"
#include "app/pages/network_playback/network_speed_readout.h"
#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/network_tracks_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "app/pages/network_playback/playback_chrome_texts.h"
#include "app/pages/network_playback/tv_bars_controller.h"
#include "app/pages/network_playback/tv_chip.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"
#include "ui/components/snack_bar.h"
#include "ui/theme_scope.h"
#include "ui/ui_scale_scope.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavimo {

namespace {

constexpr int barChipGap = 10;
constexpr std::chrono::milliseconds panelFade{220};

// A rounded plate of the theme's back colour (black in the dark theme, else white) at `alpha`.
void paintTvPlate(QPainter &p, const AppTheme &theme, const QRectF &box, double alpha, qreal radius)
{
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.isDark() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    fill.setAlphaF(alpha);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
}

// The plates of both bars are nearly opaque: the danmaku lanes run behind them, not through
// their texts.
constexpr double plateOpacity = 0.9;

// A text on a rounded translucent capsule.
class Pill : public QLabel
{
public:
    explicit Pill(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setContentsMargins(16, 8, 16, 8);
    }

protected:
    // Paints plate and text itself, without QLabel's own painting. The ellipsis exists only on
    // screen: text() still returns the whole string.
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = ThemeScope::of(this);
        QPainter p(this);
        paintTvPlate(p, theme, QRectF(rect()), plateOpacity, height() / 2.0);
        p.setPen(theme.scheme.onSurface);
        p.setFont(font());
        const QRect box = contentsRect();
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

// The bottom bar: rounded and nearly opaque.
class BottomBarFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintTvPlate(p, ThemeScope::of(this), QRectF(rect()), plateOpacity, 22);
    }
};

// A row of chips that scrolls sideways and leaves the vertical keys to the page.
class ChipScroller : public QScrollArea
{
public:
    explicit ChipScroller(QWidget *parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override
    {
        // With the fixed vertical policy this hint decides the height: the chips' row plus 6 px,
        // or 48 px before a widget is set.
        return {QScrollArea::sizeHint().width(), widget() ? widget()->sizeHint().height() + 6 : 48};
    }

protected:
    // The base class would use arrow keys for scrolling; ignored, they travel on to the parent
    // widgets.
    void keyPressEvent(QKeyEvent *event) override { event->ignore(); }
};

// Both times are cut to whole milliseconds first, so a duration below 1 ms counts as unknown and
// gives 0 instead of a division by zero. 90 s of 3600 s give 90000 / 3600000 = 0.025; a position
// past the end is held at 1.
double fraction(std::chrono::microseconds part, std::chrono::microseconds whole)
{
    const qint64 d = whole.count() / 1000;
    if (d <= 0)
        return 0;
    return std::clamp(double(part.count() / 1000) / double(d), 0.0, 1.0);
}

QVariantMap episodeItemMap(const std::optional<MediaItem> &item)
{
    if (!item)
        return {};
    // The keys are those TvBarsController::titleText reads. A number the item lacks stays out of
    // the map, reads there as 0 and so leaves the title without season and episode.
    QVariantMap map{{u"Type"_qs, item->type}};
    if (item->parentIndexNumber)
        map.insert(u"ParentIndexNumber"_qs, *item->parentIndexNumber);
    if (item->indexNumber)
        map.insert(u"IndexNumber"_qs, *item->indexNumber);
    return map;
}

} // namespace

TvPlaybackBars::TvPlaybackBars(PlayNetworkController &playback, DesktopChromeController &chrome,
                               QWidget *focusSurface, QWidget *parent)
    : QWidget(parent), m_playback(playback), m_chrome(chrome),
      m_bars(new TvBarsController(playback.appState(), true, this)), m_focusSurface(focusSurface)
{
    setObjectName(u"tvPlaybackBars"_qs);
    const double scale = tvBarScale(this);
    auto *column = new QVBoxLayout(this);
    const int margin = std::clamp(int(24 * scale), 16, 36);
    column->setContentsMargins(margin, margin, margin, margin);

    m_top = new QWidget(this);
    m_top->setObjectName(u"tvTopStatusBar"_qs);
    auto *topRow = new QHBoxLayout(m_top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(12);
    m_title = new Pill(m_top);
    m_title->setObjectName(u"tvTitle"_qs);
    // Hugs its text, and gives way (with an ellipsis) when the row runs short.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // An explicit minimum overrides the label's minimum size hint, which for unwrapped text is the
    // full text width and would keep the pill from shrinking.
    m_title->setMinimumWidth(1);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::ExtraBold);
    titleFont.setPixelSize(std::clamp(int(20 * scale), 16, 26));
    m_title->setFont(titleFont);
    m_speed = new Pill(m_top);
    m_speed->setObjectName(u"tvNetSpeed"_qs);
    m_clock = new Pill(m_top);
    m_clock->setObjectName(u"tvClock"_qs);
    for (QLabel *l : {m_speed, m_clock}) {
        QFont f = l->font();
        f.setWeight(QFont::Bold);
        f.setPixelSize(std::clamp(int(16 * scale), 13, 20));
        l->setFont(f);
    }
    // The title takes the free width; its capsule hugs the text at the left.
    auto *titleBox = new QHBoxLayout;
    titleBox->addWidget(m_title);
    titleBox->addStretch(1);
    topRow->addLayout(titleBox, 1);
    topRow->addWidget(m_speed);
    topRow->addWidget(m_clock);
    column->addWidget(m_top);
    column->addStretch(1);

    m_bottom = new BottomBarFrame(this);
    SnackBar::keepAbove(m_bottom);
    m_bottom->setObjectName(u"tvBottomStatusBar"_qs);
    auto *bottomColumn = new QVBoxLayout(m_bottom);
    const int pad = std::clamp(int(14 * scale), 10, 20);
    bottomColumn->setContentsMargins(pad + 4, pad, pad + 4, pad);
    m_bottom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_bottom);

    TvBarsController *bars = m_bars;
    connect(bars, &TvBarsController::changed, this, &TvPlaybackBars::render);
    connect(bars, &TvBarsController::showControlsRequested, this, [this] { m_chrome.showControls(); });
    connect(bars, &TvBarsController::focusPlayPauseRequested, this, [this] {
        // Deferred to the event loop, so focusPlayPause judges the panel as it stands after the
        // key press is handled. Several requests from one key press just set the same focus again.
        QTimer::singleShot(0, this, [this] { focusPlayPause(); });
    });
    connect(bars, &TvBarsController::episodesRequested, this,
            [this] { startGuarded(m_playback.episodes().ensureLoaded()); });
    connect(bars, &TvBarsController::audioTrackChosen, this, [this](const PageTrack &track) {
        m_playback.tracks().chooseAudioStream(track, m_bars->audioStreamIndex());
    });
    connect(bars, &TvBarsController::subtitlesOffChosen, this,
            [this] { m_playback.tracks().chooseSubtitle(PageTrack::noTrack()); });
    connect(&m_chrome, &DesktopChromeController::changed, this, &TvPlaybackBars::render);
    connect(&m_playback.tracks(), &NetworkTracksController::changed, this, &TvPlaybackBars::render);
    connect(&m_playback.episodes(), &EpisodePickerController::changed, this, &TvPlaybackBars::render);
    connect(&m_playback.appState(), &AppState::changed, this, &TvPlaybackBars::render);
    if (focusSurface)
        focusSurface->installEventFilter(bars);
    // The layout places the two bars, so their own move and resize events are what tells this
    // widget that its mask is out of date.
    m_top->installEventFilter(this);
    m_bottom->installEventFilter(this);
    render();
}

bool TvPlaybackBars::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_top || watched == m_bottom) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        updateMask();
    return QWidget::eventFilter(watched, event);
}

void TvPlaybackBars::updateMask()
{
    // Limits this widget to the two bars. The area between them neither paints nor takes mouse
    // events, so clicks there reach what lies underneath.
    setMask(QRegion(m_top->geometry()) + QRegion(m_bottom->geometry()));
}

QString TvPlaybackBars::titleText() const
{
    return TvBarsController::titleText(m_playback.args().title, m_playback.args().seriesId.value_or(QString()),
                                       episodeItemMap(m_playback.episodes().item()));
}

QString TvPlaybackBars::speedText() const
{
    return TvBarsController::fmtNetSpeedMb(m_chrome.netSpeed().bytesPerSecond());
}

QString TvPlaybackBars::clockText() const
{
    return TvBarsController::fmtTime(m_chrome.clock().now());
}

QString TvPlaybackBars::timeText() const
{
    // On a narrow label this is the shortened text, since updatePlaybackRow stores it already
    // elided.
    return m_time ? m_time->text() : QString();
}

QList<TvChip *> TvPlaybackBars::chips() const
{
    // Searches at any depth, because chips may sit inside a scroller's inner widget. Play/pause is
    // left out; rebuildPanel tracks its focus separately.
    QList<TvChip *> list = m_content ? m_content->findChildren<TvChip *>() : QList<TvChip *>();
    list.removeAll(m_playPause.data());
    // Positions are compared in window coordinates, as x() would be relative to differing parents.
    // The stable sort keeps the found order for chips at the same x, as before they are laid out.
    std::stable_sort(list.begin(), list.end(), [](TvChip *a, TvChip *b) {
        return a->mapTo(a->window(), QPoint()).x() < b->mapTo(b->window(), QPoint()).x();
    });
    return list;
}

QString TvPlaybackBars::panelMessage() const
{
    return m_message ? m_message->text() : QString();
}

TvChip *TvPlaybackBars::node(const QString &label) const
{
    // `label` is matched against the object name given in addChip, not against the text on the
    // chip.
    return m_content ? m_content->findChild<TvChip *>(label) : nullptr;
}

// ---- rendering

void TvPlaybackBars::render()
{
    // When the visibility changes this emits changed, which calls render again from within. The
    // inner call finds the value already stored, so the nesting ends there. Hiding also resets the
    // panel, which has to happen before panelKey is read.
    m_bars->setControlsVisible(m_chrome.controlsVisible());
    // Like the desktop chrome, the bars lie over a picture only.
    const bool visible = m_chrome.controlsVisible() && m_playback.playerReady();
    if (!visible) {
        // The hidden bars give the focus back to the picture.
        if (m_focusSurface && isAncestorOf(QApplication::focusWidget()))
            m_focusSurface->setFocus();
        // The focus is moved away before this call, because Qt hands the focus of a widget being
        // hidden to another one of its own choosing.
        hide();
        return;
    }
    // Has to be read before show(), which clears the hidden state.
    const bool appearing = isHidden() || m_shownPanel < 0;
    show();
    raise();
    m_title->setText(titleText());
    m_title->setToolTip(titleText());
    m_speed->setText(speedText());
    m_clock->setText(clockText());
    // Many signals end here, so the panel is replaced only when its key differs. Otherwise the
    // chips, their focus and a running fade stay untouched.
    if (panelKey() != m_key)
        rebuildPanel();
    updatePlaybackRow();
    // The play/pause control takes the focus when the bars appear, unless the user is already in them.
    if (appearing && m_bars->panel() == TvBarsController::PlaybackRow)
        QTimer::singleShot(0, this, [this] {
            if (!isAncestorOf(QApplication::focusWidget()))
                focusPlayPause();
        });
}

// Joins into one string the state the open panel is built from; a playing playback row gives
// "0|on|playing", and pausing turns it into "0|on|paused", which swaps the icon through a rebuild.
// Whatever a builder newly depends on must be added here too, or the panel keeps its old look. The
// playback position stays out, since it would force a rebuild with each tick; updatePlaybackRow
// handles it.
QString TvPlaybackBars::panelKey() const
{
    const int panel = m_bars->panel();
    QString key = QString::number(panel) + u'|' + (m_chrome.chromeEnabled() ? u"on" : u"off");
    NetworkTracksController &tracks = m_playback.tracks();
    const bool tracksUsable = m_playback.playerReady() && !m_playback.isExternalStream();
    switch (panel) {
    case TvBarsController::PlaybackRow:
        key += m_playback.playerReady() && m_playback.playerService().isPlaying() ? u"|playing" : u"|paused";
        break;
    case TvBarsController::Episodes: {
        EpisodePickerController &e = m_playback.episodes();
        key += u'|' + QString::number(e.seasonsLoading()) + u'|' + e.seasonsError().value_or(QString());
        // Seasons and episodes count by id and order: a reordered or longer list rebuilds the
        // panel, other changes to an item under the same id do not.
        for (const MediaItem &s : e.seasons())
            key += u'|' + s.id;
        if (const auto shown = e.shownSeason()) {
            const auto state = e.episodesOf(shown->id);
            key += u"|shown:" + shown->id + u'|' + QString::number(state.loading) + u'|'
                + state.error.value_or(QString());
            for (const MediaItem &ep : state.episodes)
                key += u'|' + ep.id;
        }
        break;
    }
    case TvBarsController::Subtitles:
    case TvBarsController::Audio: {
        // One fixed marker while tracks cannot be used, so changes in the track lists cause no
        // rebuild until they can.
        if (!tracksUsable) {
            key += u"|unavailable";
            break;
        }
        const bool audio = panel == TvBarsController::Audio;
        // The current id is part of the key so that choosing another track rebuilds the row.
        key += u'|' + (audio ? tracks.currentAudioId() : tracks.currentSubtitleId()).value_or(QString());
        for (const PageTrack &t : audio ? tracks.tracks().audio : tracks.tracks().subtitle)
            key += u'|' + t.id + u'/' + t.title.value_or(QString()) + u'/' + t.language.value_or(QString())
                + (t.externalFile ? u"/x" : u"");
        break;
    }
    case TvBarsController::Core:
        key += m_playback.appState().settings().playerCore == PlayerCore::Mpv ? u"|mpv" : u"|other";
        break;
    }
    return key;
}

void TvPlaybackBars::rebuildPanel()
{
    const int panel = m_bars->panel();
    // A rebuild of the same panel keeps the user's place in it.
    int focusedAt = -1;
    if (m_content && panel == m_shownPanel) {
        const QList<TvChip *> before = chips();
        for (int i = 0; i < before.size(); ++i)
            if (before.at(i)->hasFocus())
                focusedAt = i;
    }
    // Read before the old content is hidden, because hiding it takes the focus away.
    const bool playPauseFocused = m_playPause && m_playPause->hasFocus();
    const bool panelChanged = panel != m_shownPanel;
    m_key = panelKey();
    if (m_content) {
        // Hidden now but deleted later: a chip's own press can lead here through changed and
        // render, and deleting it at once would destroy it while its handler is still running.
        // Hidden widgets take no room in the layout meanwhile.
        m_content->hide();
        m_content->deleteLater();
    }
    // The old widgets live on until the deferred deletion, so these pointers are cleared by hand.
    // The other panels rely on that: updatePlaybackRow stops when m_time or m_progress is null.
    m_message.clear();
    m_playPause.clear();
    m_time.clear();
    m_progress.clear();
    m_content = new QWidget(m_bottom);
    m_content->setObjectName(u"tvPanel"_qs + QString::number(panel));
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(barChipGap);
    const bool enabled = m_chrome.chromeEnabled();
    switch (panel) {
    case TvBarsController::PlaybackRow:
        buildPlaybackRow(row);
        break;
    case TvBarsController::Episodes:
        buildEpisodes(row, enabled);
        break;
    case TvBarsController::Subtitles:
        buildSubtitles(row, enabled);
        break;
    case TvBarsController::Audio:
        buildAudio(row, enabled);
        break;
    case TvBarsController::Core:
        buildCore(row, enabled);
        break;
    }
    static_cast<QVBoxLayout *>(m_bottom->layout())->addWidget(m_content);
    m_content->show();
    m_shownPanel = panel;

    // Fades in only when another panel opens; a rebuild of the same one, such as after pausing,
    // appears without flicker.
    if (panelChanged) {
        auto *effect = new QGraphicsOpacityEffect(m_content);
        m_content->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(int(panelFade.count()));
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        // Holds on to this very content, as m_content may belong to a newer panel by the time the
        // fade ends.
        QPointer<QWidget> content = m_content;
        connect(fade, &QPropertyAnimation::finished, this, [content] {
            if (content)
                content->setGraphicsEffect(nullptr);
        });
        fade->start();
    }
    if (!panelChanged) {
        const QList<TvChip *> after = chips();
        // Restores by position, held to the new row's length: focus on index 4 lands on index 2
        // when three chips remain. A newly opened panel skips this and gets its focus through
        // requestPanelFocus.
        if (focusedAt >= 0 && !after.isEmpty())
            after.at(std::min<int>(focusedAt, after.size() - 1))->setFocus();
        else if (playPauseFocused && m_playPause)
            m_playPause->setFocus();
    }
}

// Returns the layout inside the scroller, not the one passed in. addChip takes the layout's widget
// as parent, so the chips added to it become siblings, which is what TvChip needs to move along
// the row.
QHBoxLayout *TvPlaybackBars::chipRow(QHBoxLayout *row)
{
    auto *scroller = new ChipScroller(m_content);
    scroller->setObjectName(u"tvChipRow"_qs);
    // Created without a parent; setWidget below makes the scroller its owner.
    auto *inner = new QWidget;
    auto *chips = new QHBoxLayout(inner);
    chips->setContentsMargins(3, 3, 3, 3);
    chips->setSpacing(barChipGap);
    scroller->setWidget(inner);
    // setWidget turns filling on; the bar's own surface shows through.
    inner->setAutoFillBackground(false);
    row->addWidget(scroller, 1);
    return chips;
}

TvChip *TvPlaybackBars::addChip(QHBoxLayout *row, const QString &label, const QString &glyph, bool selected,
                                bool enabled, std::function<void()> action, const QString &node)
{
    // Stays empty when the chip is disabled or has no action, and an empty function is what makes
    // a TvChip unpressable and skipped by Left and Right.
    std::function<void()> press;
    if (enabled && action)
        press = [this, action = std::move(action)] {
            m_chrome.showControls();
            action();
        };
    auto *chip = new TvChip(label, glyph, selected, std::move(press), row->parentWidget());
    chip->setObjectName(node.isEmpty() ? u"tvChip"_qs : node);
    row->addWidget(chip);
    return chip;
}

void TvPlaybackBars::message(QHBoxLayout *row, const QString &text)
{
    auto *label = new QLabel(text, m_content);
    label->setObjectName(u"tvPanelMessage"_qs);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(44);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ThemeScope::of(this).scheme.onSurface);
    label->setPalette(pal);
    m_message = label;
    row->addWidget(label, 1);
}

void TvPlaybackBars::spinner(QHBoxLayout *row)
{
    row->addStretch(1);
    row->addWidget(new PlaybackBusySpinner(m_content));
    row->addStretch(1);
}

void TvPlaybackBars::buildPlaybackRow(QHBoxLayout *row)
{
    const bool playing = m_playback.playerReady() && m_playback.playerService().isPlaying();
    const bool enabled = m_chrome.chromeEnabled();
    m_playPause = addChip(row, QString(), playing ? u"pause"_qs : u"play_arrow"_qs, false, enabled, [this] {
        // Readiness and play state are asked again at the press, not taken from the values
        // captured while building, as the player may have changed since.
        if (!m_playback.playerReady())
            return;
        PlayerService &player = m_playback.playerService();
        startGuarded(player.isPlaying() ? player.pause() : player.play());
    }, u"network_player_tv_play_pause"_qs);
    m_playPause->setToolTip(playing ? u"暂停"_qs : u"播放"_qs);
    auto *time = new QLabel(m_content);
    time->setObjectName(u"tvTimeText"_qs);
    QFont f = time->font();
    f.setWeight(QFont::ExtraBold);
    f.setPixelSize(std::clamp(int(16 * tvBarScale(this)), 14, 20));
    time->setFont(f);
    time->setMaximumWidth(std::clamp(int(360 * tvBarScale(this)), 260, 520));
    QPalette pal = time->palette();
    pal.setColor(QPalette::WindowText, ThemeScope::of(this).scheme.onSurface);
    time->setPalette(pal);
    m_time = time;
    // Time and progress go in empty here; render fills them through updatePlaybackRow after the
    // rebuild.
    row->addWidget(time);
    m_progress = new TvProgressBar(m_content);
    m_progress->setObjectName(u"tvProgress"_qs);
    row->addWidget(m_progress, 1);
    requestPanelFocus(TvBarsController::PlaybackRow, m_playPause);
}

void TvPlaybackBars::updatePlaybackRow()
{
    if (!m_time || !m_progress)
        return;
    const bool ready = m_playback.playerReady();
    // Until the player is ready the duration is zero, which makes both fractions below 0.
    const auto duration = ready ? m_playback.playerService().duration() : std::chrono::microseconds(0);
    const auto position = m_playback.lastPosition();
    const QString text = TvBarsController::timeText(position, duration);
    // Elided against the maximum width, since the label's current width depends on the text it
    // held before.
    m_time->setText(m_time->fontMetrics().elidedText(text, Qt::ElideRight, m_time->maximumWidth()));
    auto *bar = static_cast<TvProgressBar *>(m_progress.data());
    bar->played = fraction(position, duration);
    bar->buffered = fraction(m_playback.bufferedPosition(), duration);
    bar->update();
}

// ---- focus

void TvPlaybackBars::requestPanelFocus(int panel, TvChip *node)
{
    // Without a request for this panel the build leaves the focus alone, so a refresh does not
    // pull it away from the user.
    if (!node || m_bars->focusRequest() != panel)
        return;
    // After the next frame, and only if that panel is still the one asking.
    QPointer<TvChip> target = node;
    // The request is used up only if the target still exists. If a rebuild deleted it first, the
    // request stays pending and the chip of the newer build can take it.
    QTimer::singleShot(0, this, [this, panel, target] {
        if (target && m_bars->takeFocusRequest(panel))
            target->setFocus(Qt::OtherFocusReason);
    });
}

void TvPlaybackBars::focusPlayPause()
{
    // Callers arrive through timers, so the controls may have gone or another panel may have
    // opened in the meantime.
    if (!m_chrome.controlsVisible() || m_bars->panel() != TvBarsController::PlaybackRow)
        return;
    // Brings the content up to date first; otherwise m_playPause could be null, or belong to a row
    // that the next render replaces.
    if (panelKey() != m_key)
        rebuildPanel();
    if (m_playPause)
        m_playPause->setFocus(Qt::OtherFocusReason);
}

} // namespace tavimo
