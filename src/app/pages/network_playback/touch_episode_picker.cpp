/*
 * Shows the episode picker as a sliding panel over a scrim and fills it from the episode
 * controller. State changes arrive in render(), which starts the slide when the open state flips
 * and calls rebuild() while the picker is open. The animation writes one progress value, from
 * which place() derives the panel's position and paintEvent() the scrim's strength. rebuild()
 * compares a key of the shown content first, so frequent change signals do not replace widgets
 * needlessly. Clicks go back to the playback controllers instead of changing the panel directly.
 */
#include "app/pages/network_playback/touch_episode_picker.h"

#include "app/pages/network_playback/episode_picker_controller.h"
#include "app/pages/network_playback/play_network_controller.h"
#include "app/pages/network_playback/touch_episode_row.h"
#include "app/pages/network_playback/touch_playback_controller.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "ui/components/glass_card.h"
#include "ui/components/material_icons.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <cmath>

namespace tavimo {

namespace {

QToolButton *headerButton(const QString &icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    MaterialIcons::set(button, icon, MaterialIcons::large);
    button->setToolTip(tip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel *centred(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TouchEpisodePicker::TouchEpisodePicker(TouchPlaybackController &touch, bool blur, QWidget *parent)
    : QWidget(parent), m_touch(touch), m_playback(touch.playback())
{
    // The nesting is card, content, column; the column holds the header and the scroll area, and
    // the scroll area's inner widget holds the episode list. The scroll area survives each
    // rebuild, while the header and the rows are made anew.
    setObjectName(u"touchEpisodePicker"_qs);
    m_content = new QWidget;
    m_content->setObjectName(u"touchEpisodePanel"_qs);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(14, 12, 14, 12);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(inner);
    // setWidget turns the fill on; the episodes lie on the card's own surface.
    inner->setAutoFillBackground(false);
    GlassCard::Options options;
    options.enableBlur = blur;
    m_card = new GlassCard(m_content, options, this);

    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        place();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Hiding waits for the end of the closing slide. The check keeps the picker visible when
        // the slide that ended was an opening one.
        if (!m_open)
            hide();
    });
    hide();
    connect(&m_playback.episodes(), &EpisodePickerController::changed, this, &TouchEpisodePicker::render);
    connect(&m_playback.appState(), &AppState::changed, this, &TouchEpisodePicker::render);
}

QWidget *TouchEpisodePicker::panel() const
{
    return m_card;
}

// A 1280 × 720 page gives half, 640, cut to 420; a 400 × 800 page gives 78 %, 312. A square page
// counts as tall.
int TouchEpisodePicker::panelWidthFor(QSize page)
{
    const double share = page.width() > page.height() ? 0.5 : 0.78;
    return std::min(420, int(std::lround(page.width() * share)));
}

void TouchEpisodePicker::render()
{
    const bool open = m_touch.episodePickerOpen();
    if (open != m_open) {
        m_open = open;
        m_animation->stop();
        // Starting from the present progress lets a picker that is reopened halfway through
        // closing turn round without a jump.
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(open ? 1.0 : 0.0);
        // The panel slides over 220 ms; the scrim's 180 ms fade runs within it.
        m_animation->setDuration(slideMs);
        if (open) {
            show();
            raise();
        }
        m_animation->start();
    }
    // While closed, content changes are ignored; the next opening passes through here and catches
    // up.
    if (m_open)
        rebuild();
}

void TouchEpisodePicker::rebuild()
{
    EpisodePickerController &picker = m_playback.episodes();
    const std::optional<MediaItem> season = picker.shownSeason();
    // Stays at its default while the seasons are loading or have failed, so the key and the
    // branches below need no special case for it.
    EpisodePickerController::EpisodesState episodes;
    if (season && !picker.seasonsLoading() && !picker.seasonsError())
        episodes = picker.episodesOf(season->id);
    const bool withTitle = m_playback.appState().settings().episodePickerShowTitle;
    const int width = panelWidthFor(size());
    // The key gathers the loading and error states, the shown season, the title switch and the ids
    // of seasons and episodes. Of the width only the step at 360 goes in, the one that decides
    // between 4 and 3 columns, so most resizing leaves the rows alone.
    QString key = QString::number(picker.seasonsLoading()) + picker.seasonsError().value_or(QString()) + u'|'
        + (season ? season->id : QString()) + u'|' + QString::number(withTitle) + QString::number(width >= 360)
        + QString::number(episodes.loading) + episodes.error.value_or(QString());
    for (const MediaItem &s : picker.seasons())
        key += u'|' + s.id;
    for (const MediaItem &e : std::as_const(episodes.episodes))
        key += u'|' + e.id;
    if (key == m_contentKey)
        return;
    m_contentKey = key;

    // Old rows leave the tree at once (a click may be under way in one of them) and go later.
    std::function<void(QLayout *, bool)> clear = [&clear, this](QLayout *layout, bool dropWidgets) {
        while (QLayoutItem *item = layout->takeAt(0)) {
            // The scroll area is spared because it is put back into the column below. Nested
            // layouts, such as the header and the grid, are emptied first and then deleted as
            // items themselves.
            if (QWidget *w = item->widget(); w && w != m_scroll && dropWidgets) {
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            } else if (QLayout *inner = item->layout()) {
                clear(inner, true);
            }
            delete item;
        }
    };
    clear(m_column, true);
    clear(m_list, true);
    // The old box is queued for deletion, so the pointer must not outlive it; it stays null when
    // no seasons are shown.
    m_seasons = nullptr;

    // Header: the list icon, "选集", the seasons, the title switch and the close button.
    auto *header = new QHBoxLayout;
    auto *listIcon = new QLabel(m_content);
    MaterialIcons::set(listIcon, u"format_list_numbered", MaterialIcons::medium);
    header->addWidget(listIcon);
    auto *title = new QLabel(u"选集"_qs, m_content);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    if (!picker.seasons().isEmpty() && season) {
        m_seasons = new QComboBox(m_content);
        m_seasons->setObjectName(u"touchEpisodeSeasons"_qs);
        for (int i = 0; i < picker.seasons().size(); ++i) {
            m_seasons->addItem(EpisodePickerController::seasonLabel(picker.seasons().at(i), i), picker.seasons().at(i).id);
            if (picker.seasons().at(i).id == season->id)
                m_seasons->setCurrentIndex(i);
        }
        QComboBox *box = m_seasons;
        // The activated signal comes only from a user's choice, so filling the box and setting its
        // index above does not change the shown season.
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            m_playback.episodes().setShownSeasonId(box->itemData(index).toString());
        });
        header->addWidget(m_seasons, 1);
    } else {
        header->addStretch(1);
    }
    // Icon and tooltip name the mode a press leads to: with titles on, the button offers the grid
    // of numbers.
    m_titleToggle = headerButton(withTitle ? u"grid_view"_qs : u"view_list"_qs, withTitle ? u"仅显示集数"_qs : u"显示标题+封面"_qs,
                                 u"touchEpisodeTitleToggle"_qs, m_content);
    connect(m_titleToggle, &QToolButton::clicked, this, [this, withTitle] {
        startGuarded(m_playback.appState().interactionSettings().setEpisodePickerShowTitle(!withTitle));
    });
    header->addWidget(m_titleToggle);
    auto *close = headerButton(u"close"_qs, u"关闭"_qs, u"touchEpisodeClose"_qs, m_content);
    connect(close, &QToolButton::clicked, this, [this] { m_touch.closeEpisodePicker(); });
    header->addWidget(close);
    m_column->addLayout(header);
    m_column->addWidget(m_scroll, 1);

    // Adds a retry button under an error text; the caller supplies what to load again.
    const auto retry = [this](std::function<void()> action) {
        auto *button = new QPushButton(u"重试"_qs, m_scroll->widget());
        MaterialIcons::set(button, u"refresh", MaterialIcons::medium);
        button->setObjectName(u"touchEpisodeRetry"_qs);
        connect(button, &QPushButton::clicked, this, std::move(action));
        m_list->addWidget(button, 0, Qt::AlignHCenter);
    };
    QWidget *host = m_scroll->widget();
    // The order matters: season states come first, since without a season there are no episodes to
    // judge. Within a season, loading and error go before the empty list, which would otherwise
    // look like a season with no episodes.
    if (picker.seasonsLoading()) {
        m_list->addWidget(centred(u"…"_qs, host));
    } else if (picker.seasonsError()) {
        m_list->addWidget(centred(*picker.seasonsError(), host));
        retry([this] { startGuarded(m_playback.episodes().ensureLoaded()); });
    } else if (!season) {
        m_list->addWidget(centred(u"暂无剧集信息"_qs, host));
    } else if (episodes.loading) {
        m_list->addWidget(centred(u"…"_qs, host));
    } else if (episodes.error) {
        m_list->addWidget(centred(u"加载失败："_qs + *episodes.error, host));
        // The id is copied because the button's action runs after this method's locals are gone.
        const QString seasonId = season->id;
        retry([this, seasonId] { m_playback.episodes().retrySeason(seasonId); });
    } else if (episodes.episodes.isEmpty()) {
        m_list->addWidget(centred(u"暂无剧集"_qs, host));
    } else {
        auto *grid = withTitle ? nullptr : new QGridLayout;
        const int columns = width >= 360 ? 4 : 3;
        for (int i = 0; i < episodes.episodes.size(); ++i) {
            const MediaItem &e = episodes.episodes.at(i);
            // An episode without an index number is counted by position, so the third one becomes
            // E3. The same number serves as the name when the name is blank.
            const qint64 number = e.indexNumber.value_or(i + 1);
            auto *row = new TouchEpisodeRow(withTitle, host);
            row->setObjectName(u"touchEpisode_"_qs + e.id);
            const QString name = e.name.trimmed().isEmpty() ? u"第%1集"_qs.arg(number) : e.name.trimmed();
            row->setContent(u"E"_qs + QString::number(number), name, e.id == m_playback.args().itemId);
            if (withTitle)
                row->setThumbnailUrl(picker.thumbnailUrl(e, *season));
            // The item is captured by value, since the episode list here is gone by the time of a
            // click.
            connect(row, &QAbstractButton::clicked, this, [this, e] { m_touch.playEpisode(e); });
            if (grid)
                grid->addWidget(row, i / columns, i % columns);
            else
                m_list->addWidget(row);
        }
        if (grid)
            m_list->addLayout(grid);
    }
    // Takes the spare height, so a short list stays at the top.
    m_list->addStretch(1);
}

// On a page 1000 wide with a 420 panel, progress 0 puts x at 1000, just outside; 0.5 gives 790 and
// 1 gives 580. The panel keeps its full width and moves.
void TouchEpisodePicker::place()
{
    const int width = panelWidthFor(size());
    const int x = this->width() - int(std::lround(width * m_progress));
    m_card->setGeometry(x, 0, width, height());
}

void TouchEpisodePicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
    // A new size can cross the column step; the key check in rebuild() ends the call early when it
    // did not.
    if (m_open)
        rebuild();
}

void TouchEpisodePicker::paintEvent(QPaintEvent *)
{
    // The scrim reaches its full 25 % within the first 180 ms of the slide.
    const double fade = std::min(1.0, m_progress * slideMs / scrimFadeMs);
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.25 * 255 * fade))));
}

// Presses that land on the scrim close the picker. Those on the card's bare surface end here,
// without reaching the layers below.
void TouchEpisodePicker::mousePressEvent(QMouseEvent *event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        m_touch.closeEpisodePicker();
}

} // namespace tavimo
