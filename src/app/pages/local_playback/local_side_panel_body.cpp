/*
 * Builds the controls of one panel: episodes, lines, audio, subtitles, danmaku or Anime4K. A
 * render compares a text signature of the state that decides which widgets exist and how they are
 * marked; if it changed, rebuild drops the old content and the panel's builder fills a new
 * scrolled column. Then the refreshers registered by the builder write the current values into
 * sliders and switches, so these follow the state without being made anew. Input goes the other
 * way: handlers call the playlist, the track panels or the danmaku controller, and a later render
 * shows the result.
 */
#include "app/pages/local_playback/local_side_panel_body.h"

#include "app/dialogs/list_picker_dialog.h"
#include "app/pages/local_playback/local_danmaku_controller.h"
#include "app/pages/local_playback/local_player_state.h"
#include "app/pages/local_playback/local_playlist.h"
#include "app/pages/local_playback/local_track_panels.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/app_slider.h"
#include "ui/components/kit_button.h"
#include "ui/components/switch.h"
#include "ui/app_theme.h"
#include "ui/components/material_icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {

// Writes a colour for a style sheet, with alpha from 0 to 255: white at an opacity of 0.4 becomes
// rgba(255,255,255,102).
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Alpha runs from 0 to 1 here. The colour is that of the ink, white on the dark variant and black
// on the light one, so a low alpha gives a faint card on either.
QColor tint(bool dark, double alpha)
{
    QColor c = dark ? Qt::white : Qt::black;
    c.setAlphaF(alpha);
    return c;
}

// A rounded, tappable row with a title, a second line and a trailing text.
class RowButton : public QPushButton
{
public:
    // `trailing` is a text; `trailingIcon` a name of the icon font shown instead of it.
    RowButton(const QString &title, const QString &subtitle, const QString &trailing, QColor fill, QColor border,
              bool dark, QWidget *parent, const QString &trailingIcon = {})
        : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // The disabled rule repeats the fill, so a row that is switched off, such as the line in
        // use, keeps its card.
        setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:12px;text-align:left;}"
                                     "QPushButton:disabled{background:%1;}")
                          .arg(rgba(fill), rgba(border)));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString fg = dark ? u"white"_qs : u"black"_qs;
        auto *t = new QLabel(title, this);
        t->setStyleSheet(u"font-weight:600;color:"_qs + fg);
        texts->addWidget(t);
        if (!subtitle.isEmpty()) {
            auto *s = new QLabel(subtitle, this);
            s->setStyleSheet(u"font-size:11px;color:"_qs + (dark ? u"rgba(255,255,255,170)"_qs : u"rgba(0,0,0,185)"_qs));
            s->setWordWrap(true);
            // Room for two lines of text; a longer subtitle is cut off below them.
            s->setMaximumHeight(s->fontMetrics().lineSpacing() * 2 + 2);
            texts->addWidget(s);
        }
        row->addLayout(texts, 1);
        if (!trailingIcon.isEmpty()) {
            auto *tr = new QLabel(this);
            QPalette palette = tr->palette();
            palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
            tr->setPalette(palette);
            MaterialIcons::set(tr, trailingIcon, MaterialIcons::medium);
            row->addWidget(tr);
        } else if (!trailing.isEmpty()) {
            auto *tr = new QLabel(trailing, this);
            tr->setStyleSheet(u"color:"_qs + fg);
            row->addWidget(tr);
        }
        // The labels cover much of the button, so they let the mouse through and presses reach the
        // button itself. Only labels that exist by now are found: a child added later, such as the
        // swatch, has to set the attribute on its own.
        for (QLabel *l : findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        setMinimumHeight(subtitle.isEmpty() ? 40 : 54);
    }
};

// The diagonal two-colour swatch of an episode row.
class Swatch : public QWidget
{
public:
    Swatch(std::pair<QColor, QColor> colours, QWidget *parent) : QWidget(parent), m_colours(std::move(colours))
    {
        setFixedSize(92, 56);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, m_colours.first);
        g.setColorAt(1, m_colours.second);
        // Filling a rounded path leaves the corners unpainted, so the row's own fill shows there.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, g);
    }

private:
    std::pair<QColor, QColor> m_colours;
};

QString anime4kId(Anime4kPreset preset)
{
    return u"anime4k_"_qs + toId(preset);
}

} // namespace

LocalSidePanelBody::LocalSidePanelBody(const LocalPlayerState &state, LocalPlaylist &playlist, LocalTrackPanels &panels,
                                       LocalDanmakuController &danmaku, Panel panel, bool dark, QWidget *parent)
    : QWidget(parent), m_state(state), m_playlist(playlist), m_panels(panels), m_danmaku(danmaku), m_panel(panel),
      m_dark(dark)
{
    setObjectName(u"sidePanelBody"_qs);
    // The panel stands over the video in its own brightness, whatever the app's theme: its drop-downs,
    // check boxes and radio buttons take that brightness's colours, not the app's.
    const AppSettings &settings = state.appState().settings();
    const AppTheme look = dark ? AppTheme::dark(settings.compactMode, std::nullopt, settings.uiTemplate)
                               : AppTheme::light(settings.compactMode, std::nullopt, settings.uiTemplate);
    setPalette(look.palette());
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Comes last, because the first build needs the column to fill and the palette to hand on to
    // the controls.
    render();
}

// Joins the state that a rebuild depends on. An episode panel with the player open, 12 files,
// index 3, season 2 and the list layout gives 1|12|3|2|0. Values that only move a slider or a
// switch, such as the subtitle delay, are left out: a rebuild in the middle of a drag would take
// the slider from under the pointer. State newly read by a builder belongs here unless a refresher
// follows it.
QString LocalSidePanelBody::signature() const
{
    QString sig = QString::number(m_state.playerOpen()) + u'|' + QString::number(m_playlist.files().size()) + u'|'
        + QString::number(m_playlist.currentIndex());
    switch (m_panel) {
    case Panel::Episode:
        sig += u'|' + QString::number(m_playlist.shownEpisodePanelSeason()) + u'|' + QString::number(m_playlist.desktopEpisodeGrid());
        break;
    case Panel::Line:
        sig += u'|' + QString::number(m_playlist.switchingDesktopLine());
        break;
    case Panel::Audio:
    case Panel::Subtitle:
        // The tracks are not filtered by type, so choosing another subtitle also rebuilds an open
        // audio panel. The asterisk marks a selected track: audio tracks 1 and 2 with the first
        // one selected add |audio1*|audio2.
        for (const PlayerTrack &t : m_state.tracks())
            sig += u'|' + t.type + QString::number(t.id) + (t.selected ? u"*"_qs : QString());
        break;
    case Panel::Danmaku: {
        const LocalDanmakuController &d = m_danmaku;
        // The two busy flags are included because the icons and the enabled state of the load and
        // search buttons are set only while building.
        sig += u'|' + QString::number(d.sources().size()) + u'|' + QString::number(d.sourceIndex()) + u'|'
            + QString::number(d.onlineLoading()) + QString::number(d.manualSearching()) + u'|'
            + d.apiUrls().join(u',');
        break;
    }
    case Panel::Anime4k:
        sig += u'|' + toId(m_state.anime4kPreset());
        break;
    case Panel::None:
        break;
    }
    return sig;
}

void LocalSidePanelBody::render()
{
    const QString sig = signature();
    // The second test covers the state before the first build, when there is no content to
    // refresh.
    if (sig != m_signature || !m_content) {
        m_signature = sig;
        rebuild();
    }
    // Runs after a rebuild too: the subtitle and danmaku switches are created without a state and
    // get it only here.
    for (const auto &refresh : std::as_const(m_refreshers))
        refresh();
}

void LocalSidePanelBody::rebuild()
{
    // The refreshers hold plain pointers to sliders and switches of the old content, so they must
    // be gone before those widgets are.
    m_refreshers.clear();
    // A click on a row of the old content can lead back here. Deleting later lets that row's
    // signal handler finish before the row goes.
    if (m_content)
        m_content->deleteLater();
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget{background:transparent;}"
                          "QScrollBar:vertical{width:6px;background:transparent;margin:0;}"
                          "QScrollBar::handle:vertical{background:rgba(255,255,255,70);border-radius:3px;min-height:24px;}"
                          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
                          "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"_qs);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, 4, 4);
    column->setSpacing(8);
    inner->setStyleSheet(QStringLiteral("QLabel,QCheckBox,QRadioButton{color:%1;}").arg(m_dark ? u"white" : u"black"));
    // The scroll area takes ownership of the inner widget, so m_content stands for the whole tree
    // that the next rebuild discards.
    scroll->setWidget(inner);
    m_content = scroll;
    m_column->addWidget(scroll);
    // Builders append to the inner column.
    std::swap(m_column, column);
    switch (m_panel) {
    case Panel::Episode: buildEpisodes(); break;
    case Panel::Line: buildLines(); break;
    case Panel::Audio: buildAudio(); break;
    case Panel::Subtitle: buildSubtitles(); break;
    case Panel::Danmaku: buildDanmaku(); break;
    case Panel::Anime4k: buildAnime4k(); break;
    case Panel::None: break;
    }
    // Keeps the widgets of a short panel together at the top instead of spreading them over the
    // height.
    m_column->addStretch(1);
    // Gives m_column its outer layout back. A builder that returns early still comes through here,
    // which keeps the two swaps paired; without this one the next rebuild would put its scroll
    // area inside the content it is discarding.
    std::swap(m_column, column);
    // A widget put into a style-sheeted parent does not take its parent's palette: the panel's is
    // handed to every control, or the check boxes and drop-downs come out in the app's colours.
    // Style sheet colours still win where a control sets its own.
    inner->setPalette(palette());
    for (QWidget *w : inner->findChildren<QWidget *>())
        w->setPalette(palette());
}

// Stands in for the controls when a panel has nothing to offer. It only adds the text, so the
// builders return right after calling it.
void LocalSidePanelBody::centred(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(u"panelEmptyText"_qs);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(120);
    label->setWordWrap(true);
    m_column->addWidget(label);
}

// Adds a titled slider to the column and registers the refresher that keeps it current. The value
// function reads the state and onChanged writes it. An empty onEnd sets no end handler, and an
// empty onReset leaves out the reset button. The title also becomes the slider's object name and,
// with Value added, that of the text beside it, so titles within one panel should differ.
AppSlider *LocalSidePanelBody::sliderTile(const QString &title, double min, double max, int divisions,
                                          std::function<double()> value, std::function<QString(double)> label,
                                          std::function<void(double)> onChanged, std::function<void(double)> onEnd,
                                          std::function<void()> onReset)
{
    auto *tile = new QWidget;
    auto *col = new QVBoxLayout(tile);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *head = new QHBoxLayout;
    auto *name = new QLabel(title, tile);
    auto *shown = new QLabel(tile);
    shown->setObjectName(title + u"Value"_qs);
    head->addWidget(name, 1);
    head->addWidget(shown);
    if (onReset) {
        auto *reset = new QToolButton(tile);
        reset->setText(u"重置"_qs);
        reset->setAutoRaise(true);
        reset->setStyleSheet(QStringLiteral("color:%1;").arg(m_dark ? u"white" : u"black"));
        // Resetting changes only the state; the handle and the text follow when the refresher next
        // runs.
        connect(reset, &QToolButton::clicked, this, [onReset] { onReset(); });
        head->addWidget(reset);
    }
    col->addLayout(head);
    // Becomes null with the label, so neither the slider's callback nor the refresher writes to a
    // deleted one.
    QPointer<QLabel> shownPtr(shown);
    auto *slider = new AppSlider(std::clamp(value(), min, max), min, max,
                                 [onChanged, label, shownPtr](double v) {
                                     // The state is written first, then the text is set from the
                                     // same value, so the number keeps up with the handle without
                                     // waiting for a render.
                                     onChanged(v);
                                     if (shownPtr)
                                         shownPtr->setText(label(v));
                                 },
                                 tile);
    slider->setObjectName(title);
    slider->setDivisions(divisions);
    if (onEnd)
        slider->setOnChangeEnd(onEnd);
    col->addWidget(slider);
    m_column->addWidget(tile);
    m_refreshers.append([slider, shownPtr, value, label, min, max] {
        // A render during a drag must not pull the handle away from the pointer.
        if (slider->dragging())
            return;
        // The handle is held within the range, while the text formats the value as it is read. A
        // line limit of 250 on a slider from 10 to 200 puts the handle at 200 and still reads 250.
        slider->setValue(std::clamp(value(), min, max));
        if (shownPtr)
            shownPtr->setText(label(value()));
    });
    return slider;
}

// ---- episodes and lines

void LocalSidePanelBody::buildEpisodes()
{
    // Season numbers as keys, each with the playlist indexes of its episodes.
    const QMap<int, QList<int>> map = m_playlist.desktopSeasonMap();
    if (m_playlist.files().isEmpty() || map.isEmpty()) {
        centred(u"暂无可选剧集"_qs);
        return;
    }
    const int shown = m_playlist.shownEpisodePanelSeason();
    auto *head = new QHBoxLayout;
    auto *caption = new QLabel(u"季度"_qs);
    auto *seasons = new QComboBox;
    seasons->setObjectName(u"seasonPicker"_qs);
    for (const int season : map.keys()) {
        // The season number travels as item data, because its place in the box need not match it.
        // It is padded to two digits, so season 3 reads 第03季. The item just added is the last one,
        // hence count() - 1 below.
        seasons->addItem(QStringLiteral("第%1季").arg(season, 2, 10, QLatin1Char('0')), season);
        if (season == shown)
            seasons->setCurrentIndex(seasons->count() - 1);
    }
    // The handlers share this guarded pointer and do nothing once the playlist is gone.
    QPointer<LocalPlaylist> ctl(&m_playlist);
    // The activated signal comes only from a choice by the user, so preselecting the shown season
    // above does not call the playlist.
    connect(seasons, &QComboBox::activated, this, [ctl, seasons](int i) {
        if (ctl)
            ctl->setEpisodePanelSeason(seasons->itemData(i).toInt());
    });
    auto *grid = new QToolButton;
    grid->setObjectName(u"episodeLayoutToggle"_qs);
    // The tool tip and the icon name the layout a click leads to, not the one on screen. The
    // layout is part of the signature, so the render after a click builds the other one and a
    // matching button.
    grid->setToolTip(m_playlist.desktopEpisodeGrid() ? u"切换为列表"_qs : u"切换为方块"_qs);
    grid->setAutoRaise(true);
    QPalette gridPalette = grid->palette();
    gridPalette.setColor(QPalette::ButtonText, m_dark ? Qt::white : Qt::black);
    grid->setPalette(gridPalette);
    MaterialIcons::set(grid, m_playlist.desktopEpisodeGrid() ? u"view_list" : u"view_module", MaterialIcons::medium);
    connect(grid, &QToolButton::clicked, this, [ctl] {
        if (ctl)
            ctl->toggleDesktopEpisodeGrid();
    });
    head->addWidget(caption);
    head->addWidget(seasons, 1);
    head->addWidget(grid);
    m_column->addLayout(head);

    // A faint card of the plate's own variant: dark ink must read on it in a light theme.
    const QColor fill = tint(m_dark, m_dark ? 0.06 : 0.05);
    // The strong outline marks the current episode and the faint one the others, in the tiles as
    // well as in the rows.
    const QColor strong = tint(m_dark, m_dark ? 0.35 : 0.40);
    const QColor faint = tint(m_dark, m_dark ? 0.12 : 0.12);
    // Empty when the shown season is not in the map; then only the header with the season box is
    // left.
    const QList<int> indexes = map.value(shown);
    if (m_playlist.desktopEpisodeGrid()) {
        auto *tiles = new QGridLayout;
        tiles->setSpacing(8);
        for (int n = 0; n < indexes.size(); ++n) {
            // Here n is the place within the season and i the index in the playlist: n decides
            // where the tile goes, i what it plays. With four tiles to a row, n = 5 lands in row
            // 1, column 1, both counted from 0.
            const int i = indexes.at(n);
            auto *tile = new QPushButton(m_playlist.desktopEpisodeInfoForIndex(i).label);
            tile->setObjectName(u"episodeTile"_qs);
            tile->setMinimumHeight(52);
            tile->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:10px;"
                                               "font-weight:700;color:%3;}")
                                    .arg(rgba(fill), rgba(i == m_playlist.currentIndex() ? strong : faint),
                                         m_dark ? u"white" : u"black"));
            connect(tile, &QPushButton::clicked, this, [ctl, i] {
                if (ctl)
                    ctl->playEpisodeFromPanel(i);
            });
            tiles->addWidget(tile, n / 4, n % 4);
        }
        m_column->addLayout(tiles);
        return;
    }
    for (const int i : indexes) {
        const DesktopEpisodeInfo info = m_playlist.desktopEpisodeInfoForIndex(i);
        auto *row = new RowButton(info.label, info.title, QString(), fill, i == m_playlist.currentIndex() ? strong : faint,
                                  m_dark, nullptr);
        row->setObjectName(u"episodeRow"_qs);
        // The cast relies on RowButton's constructor, which puts a QHBoxLayout on the button.
        // Index 0 places the swatch before the texts.
        auto *layout = static_cast<QHBoxLayout *>(row->layout());
        layout->insertWidget(0, new Swatch(DesktopEpisodeInfo::swatchColors(m_playlist.files().at(i).name, m_dark), row));
        // Replaces the 40 or 54 set by the constructor: the swatch's 56 and the row's margins of 8
        // above and below make 72.
        row->setMinimumHeight(72);
        connect(row, &QPushButton::clicked, this, [ctl, i] {
            if (ctl)
                ctl->playEpisodeFromPanel(i);
        });
        m_column->addWidget(row);
    }
}

void LocalSidePanelBody::buildLines()
{
    if (!m_playlist.currentEntry()) {
        centred(u"当前没有可切换线路"_qs);
        return;
    }
    const QList<int> lines = m_playlist.desktopLineIndexesForCurrent();
    // A single line leaves nothing to switch to.
    if (lines.size() < 2) {
        centred(u"当前剧集暂无可切换线路"_qs);
        return;
    }
    QPointer<LocalPlaylist> ctl(&m_playlist);
    for (int n = 0; n < lines.size(); ++n) {
        // The title counts the rows, while the handler needs the playlist index. For indexes 4 and
        // 9 the rows read 线路 1 and 线路 2, and the second one switches to 9.
        const int i = lines.at(n);
        const bool current = i == m_playlist.currentIndex();
        const QColor fill = tint(m_dark, m_dark ? (current ? 0.16 : 0.06) : (current ? 0.10 : 0.04));
        auto *row = new RowButton(u"线路 "_qs + QString::number(n + 1), m_playlist.files().at(i).name,
                                  current ? QString() : m_playlist.desktopEpisodeInfoForIndex(i).label, fill, Qt::transparent,
                                  m_dark, nullptr, current ? u"check"_qs : QString());
        row->setObjectName(u"lineRow"_qs);
        // The line in use cannot be chosen again, and during a switch no line can. The switching
        // flag is in the signature, so a render after it clears builds the other rows enabled.
        row->setEnabled(!current && !m_playlist.switchingDesktopLine());
        connect(row, &QPushButton::clicked, this, [ctl, i] {
            if (ctl)
                startGuarded(ctl->switchDesktopLine(i));
        });
        m_column->addWidget(row);
    }
}

// ---- tracks

void LocalSidePanelBody::buildAudio()
{
    if (!m_state.playerOpen()) {
        centred(LocalTrackPanels::notStartedText.toString());
        return;
    }
    const QList<PlayerTrack> audio = m_panels.tracksOfType(u"audio");
    if (audio.isEmpty()) {
        centred(u"暂无可选音轨"_qs);
        return;
    }
    // Has no value when no audio track is selected. An empty optional equals no id, so in that
    // case no row gets the check mark.
    const std::optional<qint64> selected = m_panels.selectedTrackId(u"audio");
    QPointer<LocalTrackPanels> ctl(&m_panels);
    for (const PlayerTrack &t : audio) {
        const bool current = selected == t.id;
        auto *row = new RowButton(LocalTrackPanels::audioTrackTitle(t), t.codec, QString(),
                                  tint(m_dark, current ? 0.16 : 0.06), Qt::transparent, m_dark, nullptr,
                                  current ? u"check"_qs : QString());
        row->setObjectName(u"audioRow"_qs);
        // Copied, since t refers to an element of a local list that no longer exists when the row
        // is clicked.
        const qint64 id = t.id;
        connect(row, &QPushButton::clicked, this, [ctl, id] {
            if (ctl)
                ctl->selectAudioTrack(id);
        });
        m_column->addWidget(row);
    }
}

// The radio buttons get their state while they are built, so a new selection reaches them through
// the signature and a rebuild. The sliders and switches further down follow through refreshers
// instead.
void LocalSidePanelBody::buildSubtitles()
{
    if (!m_state.playerOpen()) {
        centred(LocalTrackPanels::notStartedText.toString());
        return;
    }
    QPointer<LocalTrackPanels> ctl(&m_panels);
    auto *heading = new QLabel(u"字幕轨道"_qs);
    heading->setStyleSheet(u"font-weight:700;"_qs);
    m_column->addWidget(heading);
    const std::optional<qint64> selected = m_panels.selectedTrackId(u"sub");
    // The radio buttons all end up under the same parent, where Qt makes them exclusive by
    // default: checking a track clears this one. It starts checked when no subtitle track is
    // selected.
    auto *off = new QRadioButton(u"关闭"_qs);
    off->setObjectName(u"subtitleOff"_qs);
    off->setChecked(!selected);
    connect(off, &QRadioButton::clicked, this, [ctl] {
        if (ctl)
            ctl->selectSubtitleTrack(std::nullopt);
    });
    m_column->addWidget(off);
    for (const PlayerTrack &t : m_panels.tracksOfType(u"sub")) {
        const QString second = LocalTrackPanels::subtitleTrackSubtitle(t);
        auto *radio = new QRadioButton(LocalTrackPanels::subtitleTrackTitle(t)
                                       + (second.isEmpty() ? QString() : u"\n"_qs + second));
        radio->setObjectName(u"subtitleTrack"_qs);
        radio->setChecked(selected == t.id);
        const qint64 id = t.id;
        connect(radio, &QRadioButton::clicked, this, [ctl, id] {
            if (ctl)
                ctl->selectSubtitleTrack(id);
        });
        m_column->addWidget(radio);
    }
    auto *import = new QPushButton(u"导入本地字幕"_qs);
    import->setObjectName(u"importSubtitle"_qs);
    import->setIcon(MaterialIcons::icon(u"file_upload", m_dark ? Qt::white : Qt::black));
    import->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:1px solid %2;border-radius:14px;padding:6px 12px;}")
                              .arg(m_dark ? u"white" : u"black", rgba(tint(m_dark, 0.4))));
    connect(import, &QPushButton::clicked, this, [ctl] {
        if (ctl)
            startGuarded(ctl->pickAndAddSubtitle());
    });
    m_column->addWidget(import);

    // 20 seconds in 200 divisions make steps of 0.1, which matches the one decimal in the text.
    // The empty argument is onEnd and holds the place before the reset handler. The 0.0 is read
    // only if the track panels are gone.
    sliderTile(
        u"字幕同步"_qs, -10, 10, 200, [ctl] { return ctl ? ctl->subtitleDelaySeconds() : 0.0; },
        [](double v) -> QString { return QString::number(v, 'f', 1) + u's'; },
        [ctl](double v) {
            if (ctl)
                ctl->setSubtitleDelay(v);
        },
        {},
        [ctl] {
            if (ctl)
                ctl->setSubtitleDelay(0);
        });
    // 12 to 60 in 48 divisions gives whole sizes. Neither onEnd nor onReset is passed, so this
    // slider has no reset button.
    sliderTile(
        u"字幕大小"_qs, 12, 60, 48, [ctl] { return ctl ? ctl->subtitleFontSize() : 32.0; },
        [](double v) { return QString::number(std::llround(std::clamp(v, 12.0, 60.0))); },
        [ctl](double v) {
            if (ctl)
                ctl->setSubtitleFontSize(v);
        });
    // The position is a whole number, so the slider's double is rounded for the text and for the
    // setter alike: 4.6 becomes 5.
    sliderTile(
        u"字幕位置"_qs, 0, 20, 20, [ctl] { return ctl ? double(ctl->subtitlePosition()) : 5.0; },
        [](double v) { return QString::number(std::clamp(int(std::lround(v)), 0, 20)); },
        [ctl](double v) {
            if (ctl)
                ctl->setSubtitlePosition(int(std::lround(v)));
        });
    auto *bold = new Switch(u"粗体"_qs);
    bold->setObjectName(u"subtitleBold"_qs);
    // The clicked signal comes from the user. The refresher's setChecked does not send it, so
    // showing the state does not write it back.
    connect(bold, &QCheckBox::clicked, this, [ctl](bool on) {
        if (ctl)
            ctl->setSubtitleBold(on);
    });
    auto *ass = new Switch(u"强制覆盖 ASS/SSA"_qs);
    ass->setObjectName(u"subtitleAssOverride"_qs);
    connect(ass, &QCheckBox::clicked, this, [ctl](bool on) {
        if (ctl)
            ctl->setSubtitleAssOverride(on);
    });
    m_column->addWidget(bold);
    m_column->addWidget(ass);
    m_refreshers.append([bold, ass, ctl] {
        if (!ctl)
            return;
        bold->setChecked(ctl->subtitleBold());
        ass->setChecked(ctl->subtitleAssOverride());
    });
}

// ---- danmaku

void LocalSidePanelBody::buildDanmaku()
{
    LocalDanmakuController &d = m_danmaku;
    QPointer<LocalDanmakuController> ctl(&d);
    // Looks the controller up at each use. The result is null once it is gone, so every caller
    // tests it before going on.
    const auto dm = [ctl]() -> LocalDanmakuController * { return ctl.data(); };
    const QString fg = m_dark ? u"white"_qs : u"black"_qs;
    const QString outline = QStringLiteral("QPushButton{color:%1;border:1px solid %2;border-radius:14px;padding:6px 12px;}"
                                           "QPushButton:disabled{color:%3;}")
                                .arg(fg, rgba(tint(m_dark, 0.4)), rgba(tint(m_dark, 0.35)));

    auto *enabled = new Switch(u"启用弹幕"_qs);
    enabled->setObjectName(u"danmakuEnabled"_qs);
    connect(enabled, &QCheckBox::clicked, this, [dm](bool on) {
        if (auto *x = dm())
            x->setEnabled(on, true);
    });
    m_column->addWidget(enabled);

    auto *import = new QPushButton(u"导入本地弹幕"_qs);
    import->setObjectName(u"importDanmaku"_qs);
    import->setIcon(MaterialIcons::icon(u"file_upload", m_dark ? Qt::white : Qt::black));
    import->setStyleSheet(outline);
    connect(import, &QPushButton::clicked, this, [dm] {
        if (auto *x = dm())
            startGuarded(x->pickDanmakuFile());
    });
    m_column->addWidget(import);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Filled in the template's accent: the dark twin on the dark panel.
    auto *online = new KitButton(u"加载在线弹幕"_qs, KitButton::Kind::Filled);
    online->setObjectName(u"loadOnlineDanmaku"_qs);
    online->setOnDarkSurface(m_dark);
    // The icon and the enabled state hold until the next rebuild, which a change of the loading
    // flag brings about at the next render.
    online->setIconName(d.onlineLoading() ? u"hourglass_empty"_qs : u"cloud_download"_qs);
    online->setEnabled(!d.onlineLoading());
    connect(online, &QPushButton::clicked, this, [dm] {
        if (auto *x = dm())
            startGuarded(x->loadOnlineFromPanel());
    });
    auto *manual = new QPushButton(u"手动搜索"_qs);
    manual->setObjectName(u"manualDanmakuSearch"_qs);
    manual->setIcon(MaterialIcons::icon(d.manualSearching() ? u"hourglass_empty" : u"search", m_dark ? Qt::white : Qt::black));
    // A manual search is not offered while a load or another search is running.
    manual->setEnabled(!d.onlineLoading() && !d.manualSearching());
    manual->setStyleSheet(outline);
    connect(manual, &QPushButton::clicked, this, [dm] {
        if (auto *x = dm())
            startGuarded(x->manualSearchFromPanel());
    });
    row->addWidget(online, 1);
    row->addWidget(manual, 1);
    m_column->addLayout(row);

    if (!d.apiUrls().isEmpty()) {
        auto *urls = new QLabel(u"在线源："_qs + d.apiUrls().join(u"  |  "_qs));
        urls->setObjectName(u"danmakuApiUrls"_qs);
        urls->setWordWrap(true);
        urls->setMaximumHeight(urls->fontMetrics().lineSpacing() * 2 + 2);
        urls->setStyleSheet(QStringLiteral("font-size:11px;color:%1;").arg(rgba(tint(m_dark, m_dark ? 0.60 : 0.70))));
        m_column->addWidget(urls);
    }

    auto *sourceRow = new QHBoxLayout;
    auto *sourceTexts = new QVBoxLayout;
    auto *sourceIcon = new QLabel;
    QPalette iconPalette = sourceIcon->palette();
    iconPalette.setColor(QPalette::WindowText, m_dark ? QColor(Qt::white) : QColor(Qt::black));
    sourceIcon->setPalette(iconPalette);
    MaterialIcons::set(sourceIcon, u"list", MaterialIcons::medium);
    auto *sourceTitle = new QLabel(u"弹幕源"_qs);
    // Null when no source is selected. It is used only for the name below and not kept.
    const DanmakuSource *selected = d.selectedSource();
    auto *sourceName = new QLabel(selected ? selected->name : u"未选择"_qs);
    sourceName->setObjectName(u"danmakuSourceName"_qs);
    sourceName->setStyleSheet(u"font-size:11px;"_qs);
    sourceName->setMaximumWidth(220);
    // Cuts a long name with an ellipsis at the label's own maximum width, so it cannot push the
    // button out of the row.
    sourceName->setText(sourceName->fontMetrics().elidedText(sourceName->text(), Qt::ElideRight, 220));
    sourceTexts->addWidget(sourceTitle);
    sourceTexts->addWidget(sourceName);
    auto *choose = new QPushButton(u"选择"_qs);
    choose->setObjectName(u"chooseDanmakuSource"_qs);
    choose->setStyleSheet(outline);
    choose->setEnabled(!d.sources().isEmpty());
    QPointer<QWidget> self(this);
    connect(choose, &QPushButton::clicked, this, [dm, self] {
        // This coroutine outlives the click handler, and the lambda object with it, while the
        // dialog is open. It therefore captures nothing and takes all it needs as parameters,
        // which are copied into the coroutine's own frame. A capture would be read from a
        // destroyed lambda after the wait.
        auto pick = [](QPointer<QWidget> context, LocalDanmakuController *x) -> QCoro::Task<> {
            QPointer<LocalDanmakuController> guard(x);
            QStringList names;
            for (const DanmakuSource &s : x->sources())
                names.append(s.name);
            // Preselects a row only for an index within the list: with three names, 2 is passed
            // on, while -1 or 3 becomes no value.
            const std::optional<int> current =
                x->sourceIndex() >= 0 && x->sourceIndex() < names.size() ? std::optional<int>(x->sourceIndex()) : std::nullopt;
            QCoro::Task<std::optional<int>> picking = showListPickerDialog(context, current, names, u"选择弹幕源"_qs, 320);
            const std::optional<int> chosen = co_await std::move(picking);
            // The controller can go away while the dialog is open, so the guard is tested before
            // it is used again. No value means that nothing was chosen, and the selection stays as
            // it is.
            if (!guard || !chosen)
                co_return;
            guard->selectSource(*chosen);
            QCoro::Task<> storing = guard->persistSelectionName(*chosen);
            co_await std::move(storing);
        };
        // The sources are checked again here, because the list can have changed since the button
        // was enabled.
        if (auto *x = dm(); x && !x->sources().isEmpty())
            startGuarded(pick(self, x));
    });
    sourceRow->addWidget(sourceIcon);
    sourceRow->addLayout(sourceTexts, 1);
    sourceRow->addWidget(choose);
    m_column->addLayout(sourceRow);

    sliderTile(
        u"弹幕同步"_qs, -10, 10, 200, [dm] { return dm() ? dm()->offsetSeconds() : 0.0; },
        [](double v) -> QString { return QString::number(v, 'f', 1) + u's'; },
        [dm](double v) {
            if (auto *x = dm())
                x->setOffsetSeconds(v);
        },
        {},
        [dm] {
            if (auto *x = dm())
                x->setOffsetSeconds(0);
        });
    // Member pointers let the three line limits share one slider recipe. 10 to 200 in 190
    // divisions is one line a step. The setter gets false with each change and true when the
    // change ends, with the value rounded to a whole number both times.
    const auto lines = [this, dm](const QString &title, int (LocalDanmakuController::*get)() const,
                                  void (LocalDanmakuController::*set)(int, bool)) {
        sliderTile(
            title, 10, 200, 190, [dm, get] { return dm() ? double((dm()->*get)()) : 30.0; },
            [](double v) { return QString::number(std::lround(v)); },
            [dm, set](double v) {
                if (auto *x = dm())
                    (x->*set)(int(std::lround(v)), false);
            },
            [dm, set](double v) {
                if (auto *x = dm())
                    (x->*set)(int(std::lround(v)), true);
            });
    };
    lines(u"滚动弹幕最大行数"_qs, &LocalDanmakuController::maxLines, &LocalDanmakuController::setMaxLines);
    lines(u"顶部弹幕最大行数"_qs, &LocalDanmakuController::topMaxLines, &LocalDanmakuController::setTopMaxLines);
    lines(u"底部弹幕最大行数"_qs, &LocalDanmakuController::bottomMaxLines, &LocalDanmakuController::setBottomMaxLines);
    // The counterpart for settings held as double, with the range, the divisions and the text left
    // to the caller. The setter's flag follows the same pattern, false during the change and true
    // at its end.
    const auto values = [this, dm](const QString &title, double min, double max, int divisions,
                                   double (LocalDanmakuController::*get)() const,
                                   void (LocalDanmakuController::*set)(double, bool), std::function<QString(double)> label) {
        sliderTile(
            title, min, max, divisions, [dm, get] { return dm() ? (dm()->*get)() : 1.0; }, std::move(label),
            [dm, set](double v) {
                if (auto *x = dm())
                    (x->*set)(v, false);
            },
            [dm, set](double v) {
                if (auto *x = dm())
                    (x->*set)(v, true);
            });
    };
    const auto twoDecimals = [](double v) { return QString::number(v, 'f', 2); };
    // 0.1 to 3.0 in 29 divisions makes steps of 0.1; the speed slider below uses the same scale.
    values(u"弹幕大小缩放"_qs, 0.1, 3.0, 29, &LocalDanmakuController::scale, &LocalDanmakuController::setScale, twoDecimals);
    // Shows the share as a percentage. Rounding matters, because 0.29 * 100 comes out just under
    // 29 in a double and would read 28% if it were cut.
    values(u"弹幕透明度"_qs, 0, 1, 100, &LocalDanmakuController::opacity, &LocalDanmakuController::setOpacity,
           [](double v) -> QString { return QString::number(std::llround(v * 100)) + u'%'; });
    values(u"弹幕滚动速度"_qs, 0.1, 3.0, 29, &LocalDanmakuController::speed, &LocalDanmakuController::setSpeed, twoDecimals);

    auto *misc = new QLabel(u"杂项"_qs);
    misc->setStyleSheet(u"font-weight:700;"_qs);
    m_column->addWidget(misc);
    auto *bold = new Switch(u"设置为粗体"_qs);
    connect(bold, &QCheckBox::clicked, this, [dm](bool on) {
        if (auto *x = dm())
            x->setBold(on, true);
    });
    auto *merge = new Switch(u"合并重复弹幕"_qs);
    merge->setObjectName(u"danmakuMergeDuplicates"_qs);
    connect(merge, &QCheckBox::clicked, this, [dm](bool on) {
        if (auto *x = dm())
            x->setMergeDuplicates(on);
    });
    auto *overlap = new Switch(u"防止弹幕重叠"_qs);
    connect(overlap, &QCheckBox::clicked, this, [dm](bool on) {
        if (auto *x = dm())
            x->setPreventOverlap(on, true);
    });
    for (QCheckBox *box : {bold, merge, overlap})
        m_column->addWidget(box);
    // The refresher keeps a reference to this object and not a copy, so it reads current settings,
    // and the object must outlive the body.
    const AppState &appState = m_state.appState();
    m_refreshers.append([enabled, bold, merge, overlap, ctl, &appState] {
        if (!ctl)
            return;
        const LocalDanmakuController &x = *ctl;
        enabled->setChecked(x.enabled());
        bold->setChecked(x.bold());
        // Merging is read from the app's settings, the other three switches from the controller.
        merge->setChecked(appState.settings().danmakuMergeDuplicates);
        overlap->setChecked(x.preventOverlap());
    });
}

// ---- Anime4K

void LocalSidePanelBody::buildAnime4k()
{
    QPointer<LocalTrackPanels> ctl(&m_panels);
    // The rows appear in the order of this list, and a preset that is not in it cannot be chosen
    // from the panel.
    for (const Anime4kPreset preset : {Anime4kPreset::Off, Anime4kPreset::A, Anime4kPreset::B, Anime4kPreset::C,
                                       Anime4kPreset::AA, Anime4kPreset::BB, Anime4kPreset::CA}) {
        const bool current = preset == m_state.anime4kPreset();
        // The preset in use gets the stronger card, 0.16 against 0.06 on the dark variant and 0.10
        // against 0.04 on the light one, as in the line rows.
        const QColor fill = tint(m_dark, m_dark ? (current ? 0.16 : 0.06) : (current ? 0.10 : 0.04));
        auto *row = new RowButton(LocalTrackPanels::anime4kLabel(preset),
                                  LocalTrackPanels::anime4kDescription(preset), QString(), fill, Qt::transparent,
                                  m_dark, nullptr, current ? u"check"_qs : QString());
        row->setObjectName(anime4kId(preset));
        // Unlike a line row, the current preset stays clickable. The check mark moves once a
        // render finds the new preset in the signature.
        connect(row, &QPushButton::clicked, this, [ctl, preset] {
            if (ctl)
                startGuarded(ctl->applyAnime4kFromPanel(preset));
        });
        m_column->addWidget(row);
    }
}

} // namespace tavimo
