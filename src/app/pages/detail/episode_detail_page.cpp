/*
 * Builds the episode page from the controller's state and turns clicks into controller calls. Each
 * changed() signal leads to rebuild(), which drops the old body and builds a loading, error, TV or
 * normal one; scroll position and focus are carried across. Widgets are therefore short-lived, and
 * code that resumes after a wait checks guarded pointers before using them. The TV view reuses
 * this page's cast and episode sections through hooks. Episodes for the "other episodes" row are
 * asked for separately and filled in once they arrive.
 */
#include "app/pages/detail/episode_detail_page.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/detail_page_bodies.h"
#include "app/pages/detail/detail_pickers.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_pick_sheet.h"
#include "app/pages/detail/media_source_choice.h"
#include "app/pages/detail/show_detail_controller.h"
#include "app/pages/detail/tv_episode_detail_view.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "core/guarded_task.h"
#include "server_api/services/ticks.h"
#include "state/app_state.h"
#include "ui/components/app_bar.h"
#include "ui/components/flow_layout.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/snack_bar.h"
#include "ui/theme_scope.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavimo {

namespace fmt = detail_format;
namespace choice = media_source_choice;
namespace view = detail_view;

namespace {

// Black at 40 % over a gradient from 38 % at the top to 58 % at the bottom.
class EpisodeShade : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The two layers add up: at the top 0.60 × 0.62 lets about 37 % of the picture through, at the
    // bottom 0.60 × 0.42 about 25 %.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 102));
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 97));
        g.setColorAt(1, QColor(0, 0, 0, 148));
        p.fillRect(rect(), g);
    }
};

// The inner width the hero panel leaves inside its padding.
constexpr int heroChrome = 20 + 20 + 16 + 16;

} // namespace

EpisodeDetailPage::EpisodeDetailPage(EpisodeDetailArgs args, AppState &appState, Navigator *navigator,
                                     DetailPageServices services, QWidget *parent)
    : QWidget(parent), m_navigator(navigator)
{
    setObjectName(u"episodeDetailPage"_qs);
    // Must come before the next line, which moves args into the controller; isTv is read here
    // while args is still whole.
    m_focusMemory = view::prepareDetailPage(this, args.isTv);
    m_controller = new EpisodeDetailController(std::move(args), appState, std::move(services), this);
    connect(m_controller, &EpisodeDetailController::changed, this, &EpisodeDetailPage::rebuild);
    connect(m_controller, &EpisodeDetailController::snackBar, this,
            [this](const QString &text) { SnackBar::show(this, text); });
    // Puts a body in place before loading starts. The signals are connected first because start()
    // runs its tasks at once up to their first wait and may already emit.
    rebuild();
    m_controller->start();
}

// heroChrome is 72, so a page 1000 px wide offers 928 px to compare. Its two 20s match the side
// margins of the column in buildLoaded(); change them together.
bool EpisodeDetailPage::heroWide() const
{
    return width() - heroChrome >= wideHeroWidth;
}

void EpisodeDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses the limit, not on each resize step. The loading and
    // error bodies have no hero, and the next rebuild() measures the width anyway.
    if (heroWide() != m_wide && !m_controller->state().loading && !m_controller->state().error)
        rebuild();
}

// Replaces the whole body. dropBody() hands back what has to survive, and placeBody() gets the
// scroll position for the new one.
void EpisodeDetailPage::rebuild()
{
    const view::BodyCarry carry = view::dropBody(m_body, m_scroll, m_focusMemory);
    // Set before buildLoaded(), which passes m_wide to the hero, and kept so that resizeEvent()
    // can tell when the layout no longer fits.
    m_wide = heroWide();
    const EpisodeDetailState &s = m_controller->state();
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    // Loading is tested first, so an error still held in the state doesn't show while a new load
    // runs.
    if (s.loading) {
        m_body = view::loadingBody(this);
    } else if (s.error) {
        m_body = view::errorBody(this, u"集详情"_qs, *s.error, blur);
    } else if (m_controller->args().isTv) {
        // The hooks run this page's own builders, so both layouts share them. The episode picker
        // hook holds a guarded pointer and does nothing once the page is gone.
        TvEpisodeDetailView::Hooks hooks{[this] { return buildOtherEpisodes(); }, [this] { return buildCast(); },
                                         [self = QPointer(this)] {
                                             if (self)
                                                 startGuarded(self->pickEpisode());
                                         }};
        auto *tv = new TvEpisodeDetailView(m_controller, std::move(hooks), carry.focusName, this);
        // The TV view brings its own scroll area. The page keeps the pointer so that placeBody()
        // below and the next dropBody() work as for the normal layout.
        m_scroll = tv->scroll();
        m_body = tv;
    } else {
        m_body = buildLoaded();
    }
    view::placeBody(this, m_body, m_scroll, carry.scrolled);
}

QWidget *EpisodeDetailPage::buildLoaded()
{
    const EpisodeDetailState &s = m_controller->state();
    const MediaItem &shown = s.shown();
    const std::optional<ServerAccess> access = m_controller->access();

    auto *body = new QWidget(this);
    auto *stack = new QGridLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    const QString backdrop =
        access ? access->adapter->imageUrl(access->session, shown.id, 1600, u"Backdrop"_qs) : QString();
    // Backdrop, shade, scroll area and navigation row share one grid cell. Later children lie
    // above earlier ones, so the order of these addWidget calls is the stacking order.
    stack->addWidget(new DetailPicture(backdrop, 0, 0), 0, 0);
    stack->addWidget(new EpisodeShade, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"detailScroll"_qs);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_qs);
    auto *content = new QWidget;
    content->setStyleSheet(u"background: transparent;"_qs);
    auto *col = new QVBoxLayout(content);
    // The larger top margin starts the content lower, because the navigation row lies over this
    // scroll area instead of above it.
    col->setContentsMargins(20, 74, 20, 24);
    col->setSpacing(16);
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    QWidget *hero = view::glassPanel(buildHero(m_wide), blur, 16);
    hero->setObjectName(u"heroPanel"_qs);
    col->addWidget(hero);
    // Uses the same blank test as load(), which fetches seasons only for a series id that isn't
    // blank.
    if (!s.seriesId.value_or(QString()).trimmed().isEmpty())
        col->addWidget(buildOtherEpisodes());
    // The card can be null even with playback info, namely when no media source matches the
    // selection.
    if (s.playbackInfo)
        if (QWidget *card = buildOptionsCard())
            col->addWidget(card);
    // buildCast() dereferences both the detail and the access without asking, so both are tested
    // here.
    if (s.detail && !s.detail->people.isEmpty() && access)
        col->addWidget(buildCast());
    if (!s.chapters.isEmpty())
        col->addWidget(view::chapterPills(s.chapters));
    if (s.playbackInfo)
        col->addWidget(buildMediaInfo());
    col->addWidget(view::pluginSlot(m_bottomSlot, m_controller->appState(), u"detail.sections.bottom"_qs, m_controller->pluginParams(shown), Qt::Vertical));
    col->addStretch(1);
    m_scroll->setWidget(content);
    // Runs after setWidget() so that the viewport and the content are both in place; an opaque
    // background in either would hide the backdrop.
    view::clearBackground({m_scroll, m_scroll->viewport(), content});
    view::pullToReload(m_scroll, [c = m_controller] { return c->state().loading; }, [c = m_controller] { return c->load(); });
    stack->addWidget(m_scroll, 0, 0);
    // Top alignment keeps the row at its own height. Without it the row would fill the cell and
    // lie over the whole scroll area.
    stack->addWidget(view::topNavRow(this, m_navigator, false), 0, 0, Qt::AlignTop);
    return body;
}

// Builds the text column, the picture and the series title once, then arranges them in a row when
// wide or stacked when narrow. Values that need the detail fall back to zero or not played until
// it is there.
QWidget *EpisodeDetailPage::buildHero(bool wide)
{
    const EpisodeDetailState &s = m_controller->state();
    const MediaItem &shown = s.shown();
    const std::optional<ServerAccess> access = m_controller->access();
    const bool played = s.detail && s.detail->played;
    const qint64 ticks = s.detail ? s.detail->playbackPositionTicks : 0;
    const std::optional<QJsonObject> source = m_controller->currentMediaSource();

    QString cover;
    if (access) {
        // An episode without its own image borrows that of the selected season. With no season
        // selected its own id is used after all.
        const QString id = shown.hasImage ? shown.id : s.selectedSeasonId.value_or(shown.id);
        cover = access->adapter->imageUrl(access->session, id, 900, u"Primary"_qs);
    }
    // The title falls back from the series name in the state to the one on the item, then to the
    // episode's own name, so the heading isn't blank while any of these has text.
    QString seriesTitle = s.seriesName.trimmed();
    if (seriesTitle.isEmpty())
        seriesTitle = shown.seriesName.trimmed();
    if (seriesTitle.isEmpty())
        seriesTitle = shown.name;

    auto *info = new QWidget;
    auto *il = new QVBoxLayout(info);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(0);
    il->addWidget(view::text(seriesTitle, wide ? 22 : 18, true));
    il->addSpacing(6);
    QLabel *line = view::text(fmt::episodeLine(shown), wide ? 18 : 15, true);
    line->setObjectName(u"episodeLine"_qs);
    il->addWidget(line);
    il->addSpacing(8);
    auto *pills = new QWidget;
    auto *pl = new FlowLayout(8, 8, pills);
    // A pill is added only for a value that exists. The flow layout closes the gap and wraps to a
    // new line when narrow.
    if (shown.communityRating)
        pl->addWidget(view::ratingPill(*shown.communityRating));
    if (const QString date = fmt::episodeDateText(shown); !date.isEmpty())
        pl->addWidget(view::pill(date));
    if (shown.runTimeTicks)
        pl->addWidget(view::pill(fmt::fmt(ticksToDuration(*shown.runTimeTicks))));
    il->addWidget(pills);
    il->addSpacing(12);
    QLabel *video = view::text(u"视频："_qs + choice::currentVideoText(source), 11, false, 0.9);
    video->setObjectName(u"videoLine"_qs);
    il->addWidget(video);
    il->addSpacing(6);
    const QString audioText = u"音频："_qs + (source ? choice::currentAudioText(*source, s.selectedAudioStreamIndex)
                                                    : choice::plainAudioText(source, s.selectedAudioStreamIndex));
    // With a source the line is a button that opens the picker. Without one there are no streams
    // to choose from, so plain text is shown.
    if (source) {
        QPushButton *audio = view::actionButton({}, audioText, false, [this] { startGuarded(pickAudio()); });
        audio->setObjectName(u"audioLine"_qs);
        audio->setStyleSheet(u"QPushButton { color: rgba(255,255,255,230); background: transparent; border: none;"
                             u" text-align: left; padding: 0; }"_qs);
        il->addWidget(audio, 0, Qt::AlignLeft);
    } else {
        il->addWidget(view::text(audioText, 11, false, 0.9));
    }
    il->addSpacing(6);
    const QString subtitleText = u"字幕："_qs + (source ? choice::currentSubtitleText(*source, s.selectedSubtitleStreamIndex)
                                                       : choice::plainSubtitleText(source, s.selectedSubtitleStreamIndex));
    if (source) {
        QPushButton *subtitle =
            view::actionButton(u"subtitles"_qs, subtitleText, false, [this] { startGuarded(pickSubtitle()); });
        subtitle->setObjectName(u"subtitleLine"_qs);
        subtitle->setStyleSheet(u"QPushButton { color: white; background: rgba(0,0,0,82);"
                                u" border: 1px solid rgba(255,255,255,56); border-radius: 10px; padding: 6px 10px; }"_qs);
        il->addWidget(subtitle, 0, Qt::AlignLeft);
    } else {
        il->addWidget(view::text(subtitleText, 11, false, 0.9));
    }
    il->addSpacing(12);
    auto *actions = new QWidget;
    actions->setObjectName(u"heroActions"_qs);
    auto *al = new FlowLayout(10, 10, actions);
    // The same rule as the controller's resumePosition(): ticks of 0 or a played episode start
    // without a position, so a leftover position on a played episode is ignored.
    const bool resume = ticks >= 1 && !played;
    // Captures the position by value as it was at this build. A changed position reaches the
    // button through the rebuild that follows changed().
    QPushButton *play = view::actionButton(u"play_arrow"_qs, fmt::playLabel(ticks, played), true, [this, resume, ticks] {
        startGuarded(m_controller->playCurrentEpisode(resume ? std::optional(ticksToDuration(ticks)) : std::nullopt));
    });
    play->setObjectName(u"playButton"_qs);
    // m_actionKeys belongs to the page and so outlives the buttons, which are made anew on each
    // rebuild.
    view::switchContent(play, m_actionKeys);
    al->addWidget(play);
    QPushButton *mark = view::actionButton(played ? u"check_circle"_qs : u"radio_button_unchecked"_qs, played ? u"已播放"_qs : u"未播放"_qs, false,
                                           [this] { startGuarded(m_controller->toggleEpisodePlayedMark()); });
    mark->setObjectName(u"playedButton"_qs);
    view::switchContent(mark, m_actionKeys);
    // Disabled while the mark is being changed, so a second click can't start another toggle in
    // between.
    mark->setEnabled(!s.markingPlayed);
    al->addWidget(mark);
    QPushButton *favorite = view::actionButton(s.localFavorite ? u"favorite"_qs : u"favorite_border"_qs, s.localFavorite ? u"已收藏"_qs : u"收藏"_qs,
                                               false, [this] { startGuarded(m_controller->toggleLocalFavorite()); });
    favorite->setObjectName(u"favoriteButton"_qs);
    view::switchContent(favorite, m_actionKeys);
    // Stays disabled until the stored favourite is known. switchEpisode() clears the flag, so the
    // button can't act on the previous episode's value.
    favorite->setEnabled(s.localFavoriteLoaded);
    al->addWidget(favorite);
    al->addWidget(view::actionButton(u"more_horiz"_qs, u"更多"_qs, false, [this] { startGuarded(pickEpisode()); }));
    il->addWidget(actions);
    if (s.detail && !s.detail->overview.trimmed().isEmpty()) {
        il->addSpacing(12);
        QLabel *overview = view::text(s.detail->overview, 11, false, 0.88);
        // Room for three lines at 1.45 line height. With a line spacing of 14 this is 14 × 3 × 145
        // / 100 = 60 px. Multiplying first matters, as 145 / 100 alone would be 1 in integers.
        overview->setMaximumHeight(overview->fontMetrics().lineSpacing() * 3 * 145 / 100);
        overview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        il->addWidget(overview);
    }
    il->addStretch(1);

    QLabel *title = view::text(seriesTitle, 22, true);
    title->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Two lines and a little slack: a line spacing of 26 gives 56 px. Longer titles are cut off
    // there.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    auto *shadow = new QGraphicsDropShadowEffect(title);
    shadow->setColor(QColor(0, 0, 0, 138));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    title->setGraphicsEffect(shadow);

    auto *hero = new QWidget;
    auto *picture = new DetailPicture(cover, 16.0 / 9.0, 12);
    if (wide) {
        auto *row = new QHBoxLayout(hero);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        picture->setFixedWidth(520);
        // Keeps the 16:9 shape at the fixed width: 520 × 9 / 16 gives 292 px after integer
        // division.
        picture->setFixedHeight(520 * 9 / 16);
        row->addWidget(picture, 0, Qt::AlignTop);
        row->addWidget(info, 1);
        row->addSpacing(12 - 16);
        title->setFixedWidth(220);
        row->addWidget(title, 0, Qt::AlignTop);
    } else {
        auto *c = new QVBoxLayout(hero);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(0);
        c->addWidget(picture);
        c->addSpacing(12);
        c->addWidget(info);
        c->addSpacing(10);
        c->addWidget(title, 0, Qt::AlignRight);
    }
    return hero;
}

// Returns null when no source matches the selection, which the caller must test. The rows repeat
// the hero's audio and subtitle lines and add the version.
QWidget *EpisodeDetailPage::buildOptionsCard()
{
    const EpisodeDetailState &s = m_controller->state();
    const std::optional<QJsonObject> source = m_controller->currentMediaSource();
    if (!source)
        return nullptr;
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    auto *rows = new QWidget;
    auto *rl = new QVBoxLayout(rows);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(6);
    // Captures by reference, which is fine only because it is called within this function. The
    // actions passed in run later and capture just the page.
    const auto row = [&](const QString &name, const QString &title, const QString &subtitle, bool enabled,
                         std::function<void()> act) {
        // Title and subtitle share one button on two lines. A row that isn't enabled gets an empty
        // function instead of its action.
        QPushButton *b = view::actionButton({}, subtitle.isEmpty() ? title : title + u"\n" + subtitle, false,
                                            enabled ? std::move(act) : std::function<void()>());
        b->setObjectName(name);
        b->setStyleSheet(u"QPushButton { color: white; background: transparent; border: none; text-align: left;"
                         u" padding: 8px 4px; } QPushButton:hover { background: rgba(255,255,255,24); }"_qs);
        rl->addWidget(b);
    };
    // The version row is always enabled. The track rows need at least one stream of their type in
    // the source.
    row(u"optionVersion"_qs, u"版本："_qs + choice::mediaSourceTitle(*source), choice::mediaSourceSubtitle(*source), true,
        [this] { startGuarded(pickVersion()); });
    row(u"optionAudio"_qs, u"音轨："_qs + choice::currentAudioText(*source, s.selectedAudioStreamIndex), {},
        !choice::streamsOfType(*source, u"Audio"_qs).isEmpty(), [this] { startGuarded(pickAudio()); });
    row(u"optionSubtitle"_qs, u"字幕："_qs + choice::currentSubtitleText(*source, s.selectedSubtitleStreamIndex), {},
        !choice::streamsOfType(*source, u"Subtitle"_qs).isEmpty(), [this] { startGuarded(pickSubtitle()); });
    auto *wrapper = new QWidget;
    wrapper->setObjectName(u"playbackOptionsCard"_qs);
    auto *wl = new QVBoxLayout(wrapper);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(8);
    wl->addWidget(view::glassPanel(rows, blur, 12));
    // The hint rests on the controller's choose methods, which store the version's position and
    // the track indexes for the series.
    wl->addWidget(view::text(u"提示：以上选择会应用到本剧后续集数"_qs, 9, false, 0.7));
    return wrapper;
}

QWidget *EpisodeDetailPage::buildMediaInfo()
{
    const EpisodeDetailState &s = m_controller->state();
    const std::optional<QJsonObject> source = m_controller->currentMediaSource();
    // Without a source the first two texts are empty. The loop below turns an empty text into the
    // same placeholder that the third one already has.
    const fmt::MediaInfoCards cards = source ? fmt::mediaInfoCards(*source) : fmt::MediaInfoCards{{}, {}, u"无"_qs};
    Q_UNUSED(s);
    auto *section = new QWidget;
    section->setObjectName(u"mediaInfo"_qs);
    QVBoxLayout *sl = view::titledColumn(section, view::sectionTitle(u"媒体源信息"_qs));
    auto *row = new QWidget;
    auto *wl = new FlowLayout(12, 12, row);
    for (const auto &[title, text] : {std::pair{u"视频"_qs, cards.video}, {u"音频"_qs, cards.audio}, {u"字幕"_qs, cards.subtitles}}) {
        auto *card = new QWidget;
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(8);
        cl->addWidget(view::text(title, 11, true));
        QLabel *body = view::text(text.isEmpty() ? u"无"_qs : text, 9, false, 0.7);
        // Caps the text at 18 lines of 1.4 line height, so a line spacing of 12 gives 302 px. A
        // source with many streams can't stretch the row further.
        body->setMaximumHeight(body->fontMetrics().lineSpacing() * 18 * 140 / 100);
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        cl->addWidget(body);
        cl->addStretch(1);
        QWidget *panel = view::glassPanel(card, true, 12);
        // A fixed width gives the three cards equal columns and lets the flow layout wrap them on
        // a narrow page.
        panel->setFixedWidth(240);
        wl->addWidget(panel);
    }
    sl->addWidget(row);
    return section;
}

// Needs a loaded detail and server access, and dereferences both unchecked. This holds for the TV
// view's hook as well as for buildLoaded().
QWidget *EpisodeDetailPage::buildCast()
{
    const EpisodeDetailState &s = m_controller->state();
    const std::optional<ServerAccess> access = m_controller->access();
    auto *section = new QWidget;
    section->setObjectName(u"castSection"_qs);
    QVBoxLayout *sl = view::titledColumn(section, view::sectionTitle(u"演职人员"_qs));
    QList<QWidget *> cards;
    for (const MediaPerson &person : s.detail->people) {
        // The click handler keeps its own copy of the person, because the loop variable refers
        // into the detail, which a refresh or another load replaces.
        QWidget *card = view::castCard(person, access->adapter->personImageUrl(access->session, 220, person.id),
                                       view::CastCardStyle::Episode, [controller = QPointer(m_controller), person] {
                                           if (controller)
                                               startGuarded(controller->openPerson(person));
                                       });
        cards << card;
    }
    sl->addWidget(view::fadedRow(cards, 12, 162));
    return section;
}

// Builds the heading, the buttons and either a spinner or an area that is filled later. It returns
// at once in each case; the episodes come through the coroutine started at the end.
QWidget *EpisodeDetailPage::buildOtherEpisodes()
{
    const EpisodeDetailState &s = m_controller->state();
    const std::optional<MediaItem> season = m_controller->selectedSeason();
    auto *section = new QWidget;
    section->setObjectName(u"otherEpisodes"_qs);
    QLabel *title = view::sectionTitle(u"更多来自："_qs + m_controller->selectedSeasonLabel());
    title->setObjectName(u"otherEpisodesTitle"_qs);
    QVBoxLayout *sl = view::titledColumn(section, title);
    auto *buttons = new QWidget;
    auto *bl = new FlowLayout(8, 8, buttons);
    const auto button = [&](const QString &name, const QString &glyph, const QString &label, bool enabled,
                            std::function<void()> act) {
        QPushButton *b = view::actionButton(glyph, label, false, enabled ? std::move(act) : std::function<void()>());
        b->setObjectName(name);
        bl->addWidget(b);
    };
    // The season is looked up again on the click instead of reusing the one from the build, so the
    // action follows the current selection.
    button(u"viewAllButton"_qs, u"grid_view"_qs, u"查看全部"_qs, season.has_value(), [this] {
        if (const auto season = m_controller->selectedSeason())
            startGuarded(m_controller->openSeason(*season));
    });
    // Needs only a season list, while the two buttons beside it need a season that can be
    // resolved.
    button(u"switchSeasonButton"_qs, u"video_library"_qs, u"切换季"_qs, !s.seasons.isEmpty(), [this] { startGuarded(pickSeason()); });
    button(u"pickEpisodeButton"_qs, u"format_list_numbered"_qs, u"选集"_qs, season.has_value(), [this] { startGuarded(pickEpisode()); });
    sl->addWidget(buttons);
    if (s.seriesEpisodesError) {
        QLabel *error = view::text(u"加载剧集失败："_qs + *s.seriesEpisodesError, 9, false);
        error->setStyleSheet(u"color: #ff8a80; background: transparent;"_qs);
        sl->addWidget(error);
    }
    // With no season there is nothing to ask for: a spinner shows while the series loads, and
    // afterwards only the heading, the buttons and a possible error remain.
    if (!season) {
        if (s.loadingSeriesEpisodes) {
            auto *area = new QWidget;
            area->setFixedHeight(180);
            auto *al = new QVBoxLayout(area);
            al->addWidget(new PlaybackBusySpinner, 0, Qt::AlignCenter);
            sl->addWidget(area);
        }
        return section;
    }
    auto *area = new QWidget;
    // Matches the height of the row that replaces the spinner, so the sections below don't jump
    // when the episodes arrive.
    area->setFixedHeight(206);
    auto *al = new QVBoxLayout(area);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(new PlaybackBusySpinner, 0, Qt::AlignCenter);
    sl->addWidget(area);
    // Asked anew on every build; a cached season answers at once.
    const auto fill = [](QPointer<EpisodeDetailPage> self, QPointer<QWidget> area, MediaItem season) -> QCoro::Task<> {
        // The lambda captures nothing on purpose of lifetime: parameters are kept in the coroutine
        // frame, while captures would vanish with the local lambda when this function returns. The
        // page is still alive here, since this part runs before the first wait.
        QCoro::Task<detail_page::EpisodesOrFailure> loading =
            detail_page::episodesOrFailure(self->m_controller->episodesForSeason(season));
        const auto [episodes, failure] = co_await std::move(loading);
        // Either can go on its own. A rebuild during the wait drops the area while the page lives
        // on, and the new body has started its own request.
        if (!self || !area)
            co_return;
        auto *layout = static_cast<QVBoxLayout *>(area->layout());
        // takeAt() hands over the layout item but not its widget, so the two are released
        // separately: the spinner through deleteLater(), the item directly.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        // A failure and an empty season share one centred text line. A failed request therefore
        // stays within this section.
        if (failure || episodes.isEmpty()) {
            QLabel *text = view::text(failure ? u"加载剧集失败："_qs + *failure : u"暂无剧集"_qs, 10, false, 0.7);
            text->setAlignment(Qt::AlignCenter);
            layout->addWidget(text);
            co_return;
        }
        QList<QWidget *> cards;
        for (int i = 0; i < episodes.size(); ++i)
            cards << self->otherEpisodeCard(episodes[i], i, season);
        layout->addWidget(view::fadedRow(cards, 12, 206));
    };
    startGuarded(fill(this, area, *season));
    return section;
}

// The card is a button with picture and title stacked in one grid cell. The position counts from
// zero and is handed to the label along with the episode.
QWidget *EpisodeDetailPage::otherEpisodeCard(const MediaItem &episode, int position, const MediaItem &season)
{
    const EpisodeDetailState &s = m_controller->state();
    const std::optional<ServerAccess> access = m_controller->access();
    const bool current = episode.id == s.episode.id;
    auto *card = new QPushButton;
    card->setObjectName(current ? u"currentEpisodeCard"_qs : u"otherEpisodeCard"_qs);
    card->setFixedSize(288, 200);
    card->setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
    const QColor primary = ThemeScope::of(this).scheme.primary;
    card->setStyleSheet(current ? u"QPushButton { background: transparent; border: 1.4px solid %1; border-radius: 12px; }"_qs.arg(
                                      primary.name())
                                : u"QPushButton { background: transparent; border: 1px solid rgba(255,255,255,61);"
                                  u" border-radius: 12px; } QPushButton:hover { border-color: rgba(255,255,255,140); }"_qs);
    // The current episode's card gets no click action. The others keep a copy of their episode, as
    // the list they come from is gone when the filling coroutine ends.
    if (!current)
        connect(card, &QPushButton::clicked, this, [this, episode] { m_controller->switchEpisode(episode); });
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(1, 1, 1, 1);
    std::optional<QString> url;
    // An episode without its own image shows that of its season, much like the hero's cover.
    if (access)
        url = access->adapter->imageUrl(access->session, episode.hasImage ? episode.id : season.id, 700, u"Primary"_qs);
    auto *picture = new DetailPicture(url, 0, 12);
    // Picture and title cover the button, so they let the mouse through; otherwise clicks and the
    // hover border wouldn't reach it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(picture, 0, 0);
    QLabel *title = view::text({}, 11, current);
    title->setWordWrap(false);
    const QString text = detail_format::seasonEpisodeLabel(episode, position);
    // 266 is what is left for text: 288 card width, less 1 px grid margin and 10 px label padding
    // on each side.
    title->setText(title->fontMetrics().elidedText(text, Qt::ElideRight, 266));
    title->setStyleSheet(u"color: white; padding: 18px 10px 10px 10px; border-bottom-left-radius: 12px;"
                         u" border-bottom-right-radius: 12px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                         u" stop:0 rgba(0,0,0,0), stop:1 rgba(0,0,0,204));"_qs);
    if (!current) {
        QFont font = title->font();
        font.setWeight(QFont::Medium);
        title->setFont(font);
    }
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(title, 0, 0, Qt::AlignBottom);
    return card;
}

QCoro::Task<> EpisodeDetailPage::pickSeason()
{
    return detail_pickers::pickSeasonFor(this, QPointer(m_controller));
}

// Hands the sheet the episode task itself, not its result, so the sheet can open before the list
// is there. The shown episode's id goes along with it.
QCoro::Task<> EpisodeDetailPage::pickEpisode()
{
    QPointer<EpisodeDetailPage> self(this);
    const std::optional<MediaItem> season = m_controller->selectedSeason();
    if (!season)
        co_return;
    QCoro::Task<std::optional<MediaItem>> picking = EpisodePickSheet::pick(
        this, m_controller->args().isTv ? 0.5 : 0.75, m_controller->selectedSeasonLabel(),
        m_controller->episodesForSeason(*season), &EpisodeDetailController::pickerEpisodeLabel,
        m_controller->state().episode.id);
    const std::optional<MediaItem> episode = co_await std::move(picking);
    // The page may be closed while the sheet is open, and a sheet left without a pick gives no
    // episode. Picking the shown episode again is ignored by switchEpisode().
    if (!self || !episode)
        co_return;
    m_controller->switchEpisode(*episode);
}

QCoro::Task<> EpisodeDetailPage::pickVersion()
{
    return detail_pickers::pickMediaSourceFor(this, QPointer(m_controller), detail_pickers::Page::Episode);
}

QCoro::Task<> EpisodeDetailPage::pickAudio()
{
    // The source is read when the picker opens, so its streams belong to the version selected at
    // that moment. The subtitle picker does the same.
    return detail_pickers::pickAudioStreamFor(this, QPointer(m_controller), m_controller->currentMediaSource());
}

QCoro::Task<> EpisodeDetailPage::pickSubtitle()
{
    return detail_pickers::pickSubtitleStreamFor(this, QPointer(m_controller), m_controller->currentMediaSource());
}

} // namespace tavimo
