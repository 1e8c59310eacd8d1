/*
 * Draws the page of a movie, series or other item and turns clicks into controller calls. The
 * controller holds the data; its changed signal runs rebuild, which replaces the whole body with a
 * loading, error, TV or loaded view. buildLoaded assembles the scrolling sections, and for a
 * playable item with a known source it adds a dock that floats over them and is positioned by hand
 * in placeDock. Resizing rebuilds the body only when the layout would differ. Because widgets are
 * replaced so often, code that resumes after a wait must check that its targets still exist.
 */
#include "app/pages/detail/show_detail_page.h"

#include "app/pages/detail/detail_formatters.h"
#include "app/pages/detail/detail_page_bodies.h"
#include "app/pages/detail/detail_pickers.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_pick_sheet.h"
#include "app/pages/detail/media_source_choice.h"
#include "app/pages/detail/tv_show_detail_view.h"
#include "app/pages/detail/vertical_shade.h"
#include "app/pages/network_playback/playback_busy_spinner.h"
#include "core/guarded_task.h"
#include "server_api/services/ticks.h"
#include "state/app_state.h"
#include "ui/components/material_icons.h"
#include "ui/components/app_bar.h"
#include "ui/components/flow_layout.h"
#include "ui/components/frosted_card.h"
#include "ui/components/glass_app_bar.h"
#include "ui/components/media_poster_tile.h"
#include "ui/components/snack_bar.h"
#include "app/desktop_url_launcher.h"
#include "ui/theme_scope.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tavimo {

namespace fmt = detail_format;
namespace choice = media_source_choice;
namespace view = detail_view;

namespace {

// Gives one decimal place, so 7.46 reads as 7.5, and two dashes for an item without a rating.
QString ratingText(const MediaItem &item)
{
    return item.communityRating ? QString::number(*item.communityRating, 'f', 1) : u"--"_qs;
}

} // namespace

ShowDetailPage::ShowDetailPage(ShowDetailArgs args, AppState &appState, Navigator *navigator,
                               DetailPageServices services, QWidget *parent)
    : QWidget(parent), m_navigator(navigator)
{
    setObjectName(u"showDetailPage"_qs);
    // This has to read args.isTv before args is moved into the controller on the next line.
    m_focusMemory = view::prepareDetailPage(this, args.isTv);
    m_controller = new ShowDetailController(std::move(args), appState, std::move(services), this);
    connect(m_controller, &ShowDetailController::changed, this, &ShowDetailPage::rebuild);
    connect(m_controller, &ShowDetailController::snackBar, this, [this](const QString &text) { SnackBar::show(this, text); });
    // The first body is built before the load starts, and both signals are connected by then, so a
    // change or message sent early in the load is not missed.
    rebuild();
    m_controller->start();
}

// The bounds belong to the larger count: 900 pixels give 4 columns, 899 give 3, 600 still give 3
// and 599 give 2.
int ShowDetailPage::chapterColumns(int width) { return width >= 900 ? 4 : width >= 600 ? 3 : 2; }

void ShowDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // m_wide and m_chapterColumns hold what the present body was built with. Comparing against
    // them avoids a rebuild for each pixel of a window drag.
    const bool wide = width() >= wideWidth;
    // The chapter grid's columns follow the width too.
    const bool regrid = !m_controller->state().chapters.isEmpty() && chapterColumns(width()) != m_chapterColumns;
    // The loading and error bodies are left alone, since the poster width and the chapter columns
    // matter only to loaded content. The next rebuild reads the width afresh in any case.
    if ((wide != m_wide || regrid) && !m_controller->state().loading && m_controller->state().item)
        rebuild();
    placeDock();
}

void ShowDetailPage::rebuild()
{
    // dropBody hands back what has to outlive the old body: the name of the focused widget, given
    // to the TV view, and the scroll position, given to placeBody at the end.
    const view::BodyCarry carry = view::dropBody(m_body, m_scroll, m_focusMemory);
    // The dock is a child of the body just dropped, so the pointer must be cleared before
    // placeDock can use it again.
    m_dock = nullptr;
    m_wide = width() >= wideWidth;
    const ShowDetailState &s = m_controller->state();
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    if (s.loading) {
        m_body = view::loadingBody(this);
    } else if (s.error || !s.item) {
        m_body = view::errorBody(this, m_controller->args().title, s.error.value_or(u"加载失败"_qs), blur);
    } else if (m_controller->args().isTv) {
        auto *tv = new TvShowDetailView(m_controller, carry.focusName, this);
        m_scroll = tv->scroll();
        m_body = tv;
    } else {
        m_body = buildLoaded();
    }
    view::placeBody(this, m_body, m_scroll, carry.scrolled);
    placeDock();
}

// Expects a loaded item, which rebuild has checked. The references into the controller's state
// stay good because nothing here suspends. The sections are added from top to bottom, and those
// without data are left out together with their headings.
QWidget *ShowDetailPage::buildLoaded()
{
    const ShowDetailState &s = m_controller->state();
    const MediaItem &item = *s.item;
    const std::optional<ServerAccess> access = m_controller->access();
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    const bool series = item.type.toLower() == u"series";
    // The dock needs a source that can really be found, not just playback info. buildDock relies
    // on this test when it reads the source without checking.
    const bool dock = !m_controller->args().isTv && !series && s.playbackInfo
        && choice::findMediaSource(s.playbackInfo, s.selectedMediaSourceId).has_value();

    auto *body = new QWidget(this);
    auto *stackLayout = new QVBoxLayout(body);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(u"detailScroll"_qs);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The page scrolls down only; its rows that run wider scroll sideways on their own.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_qs);
    stackLayout->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setStyleSheet(u"background: transparent;"_qs);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the backdrop (else the primary picture), its shade and the navigation row.
    auto *header = new QWidget;
    header->setFixedHeight(headerHeight);
    QString headerUrl;
    if (access) {
        headerUrl = access->adapter->imageUrl(access->session, item.id, 1600, u"Backdrop"_qs);
        // The fallback depends on the address being empty. A backdrop that has an address but
        // fails to download does not lead here to the primary picture.
        if (headerUrl.isEmpty())
            headerUrl = access->adapter->imageUrl(access->session, item.id, 1200, u"Primary"_qs);
    }
    auto *picture = new DetailPicture(headerUrl, 0, 0, header);
    picture->setObjectName(u"headerPicture"_qs);
    const AppTheme &theme = ThemeScope::of(this);
    // Without a style the MinimalCovers template decides the filter, so the null pointer is not
    // followed.
    picture->setToneFilter(HeaderToneFilter::forTemplate(theme.style ? theme.style->templ : UiTemplate::MinimalCovers,
                                                         theme.isDark(), theme.scheme));
    // The header's shade: transparent at the top to black at 72 % at the bottom.
    auto *shade = new VerticalShade({{0, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 184)}}, header);
    QWidget *nav = view::topNavRow(this, m_navigator, true);
    // The navigation row becomes the header's child last, after the picture and the shade, which
    // puts it on top of both in the shared grid cell, where it can be seen and clicked.
    nav->setParent(header);
    auto *headerLayout = new QGridLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(picture, 0, 0);
    headerLayout->addWidget(shade, 0, 0);
    headerLayout->addWidget(nav, 0, 0, Qt::AlignTop);
    column->addWidget(header);

    auto *padded = new QWidget;
    auto *col = new QVBoxLayout(padded);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    col->addWidget(buildHero(item, series, m_wide));
    col->addSpacing(16);
    col->addSpacing(12);

    if (series && !s.seasons.isEmpty()) {
        col->addWidget(buildSeasonPanel());
        col->addSpacing(12);
    }
    if (series) {
        col->addWidget(buildUnwatchedRow(item));
        col->addSpacing(16);
    }
    col->addSpacing(16);

    // Chapters: 4, 3 or 2 columns by the window's width.
    if (!s.chapters.isEmpty()) {
        col->addWidget(view::sectionTitle(u"章节"_qs));
        col->addSpacing(8);
        auto *grid = new QWidget;
        auto *gl = new QGridLayout(grid);
        gl->setContentsMargins(0, 0, 0, 0);
        gl->setSpacing(12);
        const int columns = chapterColumns(width());
        // Remembered so that resizeEvent can tell when a new width calls for a different grid.
        m_chapterColumns = columns;
        grid->setObjectName(u"chapterGrid"_qs);
        grid->setProperty("columns", columns);
        // Equal columns, also when fewer chapters than columns leave some empty (a grid gives an
        // empty column no room).
        for (int c = 0; c < columns; ++c)
            gl->setColumnStretch(c, 1);
        // Fills the first row's missing cells: two chapters in four columns put empty widgets in
        // columns 2 and 3. With at least as many chapters as columns the loop does nothing.
        for (int c = int(s.chapters.size()); c < columns; ++c)
            gl->addWidget(new QWidget(grid), 0, c);
        for (int i = 0; i < s.chapters.size(); ++i) {
            const ChapterInfo &chapter = s.chapters[i];
            auto *cell = new QWidget;
            auto *cl = new QHBoxLayout(cell);
            cl->setContentsMargins(0, 0, 0, 0);
            auto *chapterIcon = new QLabel;
            chapterIcon->setStyleSheet(u"background: transparent;"_qs);
            QPalette chapterPalette = chapterIcon->palette();
            chapterPalette.setColor(QPalette::WindowText, QColor(255, 255, 255, 179));
            chapterIcon->setPalette(chapterPalette);
            MaterialIcons::set(chapterIcon, u"menu_book", MaterialIcons::large);
            cl->addWidget(chapterIcon);
            auto *texts = new QVBoxLayout;
            // An unnamed chapter gets its number counted from one, so the first one reads "Chapter
            // 1".
            texts->addWidget(view::text(chapter.name.isEmpty() ? u"Chapter "_qs + QString::number(i + 1) : chapter.name, 11, false));
            texts->addWidget(view::text(fmt::fmt(ticksToDuration(chapter.startPositionTicks)), 9, false, 0.7));
            cl->addLayout(texts, 1);
            // The panel is cast to its own type to reach setAspect, which gives the cells a 16:9
            // shape.
            auto *panel = static_cast<DetailGlassPanel *>(view::glassPanel(cell, true, 12, 12));
            panel->setAspect(16.0 / 9.0);
            // Cells fill row by row: with three columns, index 5 lands in row 1, column 2, both
            // counted from zero.
            gl->addWidget(panel, i / columns, i % columns);
        }
        col->addWidget(grid);
        col->addSpacing(16);
    }

    // People.
    if (!item.people.isEmpty() && access) {
        col->addWidget(view::sectionTitle(u"演职人员"_qs));
        col->addSpacing(8);
        QList<QWidget *> cards;
        for (const MediaPerson &person : item.people) {
            // The card's callback holds a guarded controller pointer and its own copy of the
            // person, because it runs long after this loop has ended.
            QWidget *card = view::castCard(
                person, access->adapter->personImageUrl(access->session, 220, person.id), view::CastCardStyle::Show,
                [controller = QPointer(m_controller), person] {
                    if (controller)
                        startGuarded(controller->openPerson(person));
                });
            cards << card;
        }
        QWidget *castRow = view::fadedRow(cards, 12, 150);
        // The row takes the dark theme whatever the app's theme is, to suit the page behind it;
        // the similar items below are treated alike.
        view::useDarkTheme(castRow, m_controller->appState());
        col->addWidget(castRow);
        col->addSpacing(16);
    }

    // Seasons, each opening its episode list.
    if (!s.seasons.isEmpty()) {
        col->addWidget(view::sectionTitle(u"全部剧季"_qs));
        col->addSpacing(8);
        for (int i = 0; i < s.seasons.size(); ++i) {
            col->addWidget(buildSeasonRow(item, s.seasons[i], i));
            col->addSpacing(12);
        }
    }

    // Similar items, each opening its own show page.
    if (!s.similar.isEmpty()) {
        col->addWidget(view::sectionTitle(u"更多类似"_qs));
        col->addSpacing(8);
        QList<QWidget *> tiles;
        for (const MediaItem &other : s.similar) {
            // The address is requested only for an item said to have a picture; otherwise the tile
            // is told that there is none.
            const std::optional<QString> url = access && other.hasImage
                ? std::optional<QString>(access->adapter->imageUrl(access->session, other.id, 400, u"Primary"_qs))
                : std::nullopt;
            const std::optional<QString> badge = other.type == u"Movie" ? std::optional<QString>(u"电影"_qs)
                : other.type == u"Series"                               ? std::optional<QString>(u"剧集"_qs)
                                                                        : std::nullopt;
            const QString year = fmt::mediaYearText(other);
            auto *tile = new MediaPosterTile(
                {other.name, url, year.isEmpty() ? std::nullopt : std::optional<QString>(year), other.communityRating,
                 badge, 2},
                [this, other] { startGuarded(m_controller->openSimilar(other)); });
            tile->setObjectName(u"similarTile"_qs);
            tile->setFixedWidth(140);
            tiles << tile;
        }
        QWidget *row = view::fadedRow(tiles, 12, 240);
        view::useDarkTheme(row, m_controller->appState());
        col->addWidget(row);
    }
    col->addSpacing(16);
    // The list is built inside the condition, so an item without links gets neither the heading
    // nor the gap.
    if (const QList<fmt::ExternalLink> links = fmt::externalLinks(item); !links.isEmpty()) {
        col->addWidget(view::sectionTitle(u"数据库链接"_qs));
        col->addSpacing(8);
        auto *chips = new QWidget;
        chips->setObjectName(u"externalLinks"_qs);
        auto *wl = new FlowLayout(8, 8, chips);
        for (const fmt::ExternalLink &link : links) {
            const QString glyph = link.label == u"IMDb" ? u"movie"_qs : link.label == u"Trakt" ? u"link"_qs : u"theaters"_qs;
            QPushButton *chip = view::actionButton(glyph, link.label, false, [this, url = link.url] {
                // A launcher from the services takes precedence. The desktop one is a local object
                // that lives for this single call, which is enough because openUrl reports its
                // result directly. A false result leads to the message.
                DesktopUrlLauncher desktop;
                UrlLauncher *launcher = m_controller->services().urlLauncher;
                if (!(launcher ? launcher : &desktop)->openUrl(QUrl(url)))
                    SnackBar::show(this, u"无法打开链接"_qs);
            });
            chip->setToolTip(link.url);
            wl->addWidget(chip);
        }
        col->addWidget(chips);
        col->addSpacing(16);
    }
    col->addWidget(view::pluginSlot(m_bottomSlot, m_controller->appState(), u"detail.sections.bottom"_qs, m_controller->pluginParams(item), Qt::Vertical));
    // The dock covers the bottom of the page, so this extra space lets the last section be
    // scrolled clear of it.
    if (dock)
        col->addSpacing(dockSpacer);
    col->addStretch(1);
    column->addWidget(padded, 1);
    // The content goes into the scroll area once its layout is complete; a layout added after
    // setWidget could leave it invisible.
    m_scroll->setWidget(content);
    view::clearBackground({m_scroll, m_scroll->viewport(), content});
    // The first callback tells whether a load is already running, and the second starts a new one.
    // The controller and the scroll area both belong to this page.
    view::pullToReload(m_scroll, [c = m_controller] { return c->state().loading; }, [c = m_controller] { return c->load(); });

    if (dock) {
        // The dock is a child of the body but not in its layout, so it floats over the scroll area
        // and goes away with the body. placeDock gives it its place.
        m_dock = buildDock();
        m_dock->setParent(body);
    }
    Q_UNUSED(blur);
    return body;
}

// Builds the top panel: the poster, the facts and buttons, and a second copy of the title. When
// wide, the poster stands beside the rest and the second title lies over the top right corner;
// when narrow, the parts are stacked.
QWidget *ShowDetailPage::buildHero(const MediaItem &item, bool series, bool wide)
{
    const ShowDetailState &s = m_controller->state();
    const std::optional<ServerAccess> access = m_controller->access();
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;

    // Poster with the rating badge and the favourite star.
    auto *poster = new QWidget;
    poster->setObjectName(u"posterBlock"_qs);
    poster->setFixedWidth(wide ? 290 : 220);
    // The picture, the badge and the star share one grid cell, and their alignment moves the two
    // small ones into the top corners over the picture.
    auto *pl = new QGridLayout(poster);
    pl->setContentsMargins(4, 4, 4, 4);
    poster->setStyleSheet(u"background: rgba(224,64,126,209); border-radius: 14px;"_qs);
    auto *picture = new DetailPicture(
        access ? std::optional<QString>(access->adapter->imageUrl(access->session, item.id, 720, u"Primary"_qs))
               : std::nullopt,
        2.0 / 3.0, 12);
    pl->addWidget(picture, 0, 0);
    QLabel *rating = view::pill(ratingText(item));
    rating->setObjectName(u"ratingBadge"_qs);
    rating->setStyleSheet(u"color: white; background: #2e9e5b; border-radius: 11px; padding: 3px 8px; font-weight: bold;"_qs);
    pl->addWidget(rating, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    auto *star = new QToolButton;
    star->setObjectName(u"favoriteStar"_qs);
    // The star stays disabled until the stored favourite has been read, so a click cannot toggle a
    // value that is not yet known.
    star->setEnabled(s.localFavoriteLoaded);
    star->setStyleSheet(u"QToolButton { background: rgba(0,0,0,140); border-radius: 16px; min-width: 32px; min-height: 32px; }"_qs);
    QPalette starPalette = star->palette();
    starPalette.setColor(QPalette::ButtonText, s.localFavorite ? QColor(0xe0, 0x40, 0x7e) : QColor(Qt::white));
    star->setPalette(starPalette);
    MaterialIcons::set(star, s.localFavorite ? u"star" : u"star_border", MaterialIcons::medium);
    connect(star, &QToolButton::clicked, this, [this] { startGuarded(m_controller->toggleLocalFavorite()); });
    pl->addWidget(star, 0, 0, Qt::AlignTop | Qt::AlignRight);

    // Information column.
    auto *info = new QWidget;
    auto *il = new QVBoxLayout(info);
    // In the wide layout the second title lies over this column with a fixed width of 220, so a
    // right margin of 240 keeps the facts 20 pixels clear of it.
    il->setContentsMargins(0, 0, wide ? 240 : 0, 0);
    il->setSpacing(0);
    QLabel *name = view::text(item.name, wide ? 22 : 18, true);
    name->setObjectName(u"itemName"_qs);
    il->addWidget(name);
    il->addSpacing(8);
    auto *chips = new QWidget;
    auto *cl = new FlowLayout(8, 8, chips);
    if (item.communityRating)
        cl->addWidget(view::ratingPill(*item.communityRating));
    if (const QString year = fmt::mediaYearText(item); !year.isEmpty())
        cl->addWidget(view::pill(year));
    cl->addWidget(view::pill(u"MBS"_qs));
    cl->addWidget(view::pill(u"SG-PG13"_qs));
    // A series shows its number of seasons, other items their running time if known. One tick is
    // 100 ns, hence the division by ten: 72,000,000,000 ticks are 7,200,000,000 microseconds, or
    // two hours.
    if (series)
        cl->addWidget(view::pill(u"共"_qs + QString::number(s.seasons.size()) + u"季"));
    else if (item.runTimeTicks)
        cl->addWidget(view::pill(fmt::fmt(std::chrono::microseconds(*item.runTimeTicks / 10))));
    il->addWidget(chips);
    if (!item.genres.isEmpty()) {
        il->addSpacing(8);
        auto *genres = new QWidget;
        auto *gl = new FlowLayout(8, 8, genres);
        // The first three genres are shown; mid copes with shorter lists.
        for (const QString &genre : item.genres.mid(0, 3))
            gl->addWidget(view::pill(genre));
        il->addWidget(genres);
    }
    il->addSpacing(14);
    auto *actions = new QWidget;
    actions->setObjectName(u"heroActions"_qs);
    auto *al = new FlowLayout(10, 10, actions);
    if (!series) {
        // The handler looks the item up again at the click, so it plays the item with its latest
        // saved position instead of the one known when the button was built.
        QPushButton *play = view::actionButton(u"play_arrow"_qs, u"播放"_qs, true, [this] {
            if (m_controller->state().item)
                startGuarded(m_controller->playMovie(*m_controller->state().item));
        });
        play->setObjectName(u"playButton"_qs);
    view::switchContent(play, m_actionKeys);
        al->addWidget(play);
        QPushButton *played = view::actionButton(item.played ? u"check_circle"_qs : u"radio_button_unchecked"_qs, item.played ? u"已播放"_qs : u"未播放"_qs,
                                                 false, [] {});
        played->setObjectName(u"playedState"_qs);
    view::switchContent(played, m_actionKeys);
        al->addWidget(played);
    }
    // Toggles the same favourite as the star on the poster. This button stays enabled, so its
    // handler makes the check for the stored value itself.
    QPushButton *favorite = view::actionButton(s.localFavorite ? u"favorite"_qs : u"favorite_border"_qs, s.localFavorite ? u"已收藏"_qs : u"收藏"_qs,
                                               false, [this] {
                                                   if (m_controller->state().localFavoriteLoaded)
                                                       startGuarded(m_controller->toggleLocalFavorite());
                                               });
    favorite->setObjectName(u"favoriteButton"_qs);
    view::switchContent(favorite, m_actionKeys);
    al->addWidget(favorite);
    al->addWidget(view::actionButton(u"more_horiz"_qs, u"更多"_qs, false, [this] { view::showHint(this, u"更多"_qs); }));
    al->addWidget(view::pluginSlot(m_heroSlot, m_controller->appState(), u"detail.hero.actions"_qs, m_controller->pluginParams(item), Qt::Horizontal));
    il->addWidget(actions);
    // The controller sets this for a series whose selected season has episodes, so a movie shows
    // no such line.
    if (s.firstEpisode) {
        il->addSpacing(16);
        il->addWidget(view::text(fmt::episodeLine(*s.firstEpisode), 12, true));
    }
    il->addSpacing(8);
    QLabel *overview = view::text(item.overview, 11, false, 0.88);
    // Room for four lines at 1.45 times the line spacing: a spacing of 20 gives 80 * 145 / 100 =
    // 116 pixels. Longer text is cut off.
    overview->setMaximumHeight(overview->fontMetrics().lineSpacing() * 4 * 145 / 100);
    overview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    il->addWidget(overview);
    il->addStretch(1);

    QLabel *second = view::text(item.name, 16, true);
    second->setWordWrap(false);
    // The title is shortened to 200 pixels so that it fits the 220 wide label of the wide layout.
    // The tooltip keeps the full name.
    second->setText(second->fontMetrics().elidedText(item.name, Qt::ElideRight, wide ? 200 : 2000));
    second->setToolTip(item.name);
    auto *shadow = new QGraphicsDropShadowEffect(second);
    shadow->setColor(QColor(0, 0, 0, 138));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 0);
    second->setGraphicsEffect(shadow);
    second->setStyleSheet(second->styleSheet() + u" padding: 2px;"_qs);

    auto *hero = new QWidget;
    if (wide) {
        auto *row = new QHBoxLayout(hero);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        row->addWidget(poster, 0, Qt::AlignTop);
        auto *rest = new QWidget;
        auto *rg = new QGridLayout(rest);
        rg->setContentsMargins(0, 0, 0, 0);
        // The facts and the second title go into the same cell and overlap on purpose; the margin
        // set on the facts keeps their texts apart.
        rg->addWidget(info, 0, 0);
        second->setFixedWidth(220);
        second->setAlignment(Qt::AlignRight);
        rg->addWidget(second, 0, 0, Qt::AlignTop | Qt::AlignRight);
        row->addWidget(rest, 1);
    } else {
        auto *col = new QVBoxLayout(hero);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(poster, 0, Qt::AlignLeft);
        col->addSpacing(16);
        col->addWidget(info);
        col->addSpacing(12);
        col->addWidget(second);
    }
    QWidget *panel = view::glassPanel(hero, blur, 16);
    panel->setObjectName(u"heroPanel"_qs);
    return panel;
}

QWidget *ShowDetailPage::buildSeasonPanel()
{
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(12);
    const QString style = u"QPushButton { color: white; background: transparent; border: 1px solid rgba(255,255,255,71);"
                          u" border-radius: 12px; padding: 10px 14px; font-weight: 600; text-align: left; }"
                          u" QPushButton:hover { background: rgba(255,255,255,24); }"_qs;
    const auto white = [](QPushButton *button, QStringView icon) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Qt::white);
        button->setPalette(palette);
        MaterialIcons::set(button, icon, MaterialIcons::medium);
    };
    auto *season = new QPushButton;
    season->setObjectName(u"seasonPickerButton"_qs);
    // The text is shortened before it is set, because a button does not elide its own text and a
    // long season name would widen the whole row.
    season->setText(season->fontMetrics().elidedText(u"季："_qs + m_controller->selectedSeasonLabel(), Qt::ElideRight, 400));
    season->setStyleSheet(style);
    white(season, u"video_library");
    connect(season, &QPushButton::clicked, this, [this] { startGuarded(pickSeason()); });
    auto *episode = new QPushButton(u"选集"_qs);
    episode->setObjectName(u"episodePickerButton"_qs);
    episode->setStyleSheet(style);
    white(episode, u"format_list_numbered");
    // Picking an episode needs a season, and pickEpisode checks again when it is clicked.
    episode->setEnabled(m_controller->selectedSeason().has_value());
    connect(episode, &QPushButton::clicked, this, [this] { startGuarded(pickEpisode()); });
    rl->addWidget(season, 1);
    rl->addWidget(episode, 1);
    return view::glassPanel(row, blur, 12);
}

// Returns the box at once with a spinner in it and fills it when the episodes arrive. Without a
// selected season the box stays empty.
QWidget *ShowDetailPage::buildUnwatchedRow(const MediaItem &series)
{
    const std::optional<MediaItem> season = m_controller->selectedSeason();
    auto *box = new QWidget;
    box->setObjectName(u"unwatchedRow"_qs);
    if (!season)
        return box;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *spinner = new PlaybackBusySpinner;
    auto *holder = new QWidget;
    holder->setFixedHeight(200);
    auto *hl = new QVBoxLayout(holder);
    hl->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addWidget(holder);
    // Asked anew on every build; a cached season answers at once.
    const auto fill = [](QPointer<ShowDetailPage> self, QPointer<QWidget> box, QPointer<QWidget> holder,
                         MediaItem season, MediaItem series) -> QCoro::Task<> {
        // The page is still there on this line, because the coroutine runs straight from the call
        // up to its first wait. A failed request comes back as a text beside the list, not as an
        // exception.
        QCoro::Task<detail_page::EpisodesOrFailure> loading =
            detail_page::episodesOrFailure(self->m_controller->episodesForSeason(season));
        const auto [episodes, failure] = co_await std::move(loading);
        // A rebuild during the wait may have deleted the box and its holder even though the page
        // lives on, so each of the three pointers is tested.
        if (!self || !box || !holder)
            co_return;
        // Hidden first, because deleteLater leaves the spinner's holder in place until the event
        // loop runs again, and both would show together.
        holder->hide();
        holder->deleteLater();
        auto *layout = static_cast<QVBoxLayout *>(box->layout());
        // The failure is tested before the list, otherwise an error would look like a season with
        // nothing left to watch.
        if (failure) {
            layout->addWidget(view::text(u"加载剧集失败："_qs + *failure, 9, false, 0.7));
            co_return;
        }
        QList<MediaItem> unwatched;
        for (const MediaItem &e : episodes)
            if (!e.played)
                unwatched << e;
        if (unwatched.isEmpty()) {
            layout->addWidget(view::text(u"暂无未观看剧集"_qs, 9, false, 0.7));
            co_return;
        }
        layout->addWidget(view::sectionTitle(u"尚未观看"_qs));
        QList<QWidget *> cards;
        for (int i = 0; i < unwatched.size(); ++i)
            cards << self->unwatchedCard(unwatched[i], i, season, series);
        layout->addWidget(view::fadedRow(cards, 12, 206));
    };
    // fill captures nothing and gets its data as parameters, which are copied into the coroutine's
    // own frame. Captures would live in the lambda object, which is destroyed when this method
    // returns, while the coroutine may still be waiting.
    startGuarded(fill(this, box, holder, *season, series));
    return box;
}

QWidget *ShowDetailPage::unwatchedCard(const MediaItem &episode, int position, const MediaItem &season,
                                       const MediaItem &series)
{
    const std::optional<ServerAccess> access = m_controller->access();
    auto *card = new QPushButton;
    card->setObjectName(u"unwatchedCard"_qs);
    card->setFixedSize(288, 200);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(u"QPushButton#unwatchedCard { background: rgba(0,0,0,66); border: 1px solid rgba(255,255,255,56);"
                        u" border-radius: 12px; } QPushButton#unwatchedCard:hover { border-color: rgba(255,255,255,120); }"_qs);
    connect(card, &QPushButton::clicked, this, [this, episode] { startGuarded(m_controller->openEpisode(episode)); });
    auto *cl = new QVBoxLayout(card);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    std::optional<QString> url;
    if (access) {
        // Looks for the nearest picture: the episode's own, then the season's, then the series' if
        // the season has no id.
        const QString id = episode.hasImage ? episode.id : !season.id.isEmpty() ? season.id : series.id;
        url = access->adapter->imageUrl(access->session, id, 640, u"Primary"_qs);
    }
    auto *thumb = new DetailPicture(url, 16.0 / 9.0, 12);
    // The picture is 286 wide, which leaves one pixel for the border on either side of the 288
    // wide card. Whole-number division makes the height 2574 / 16 = 160, leaving 40 pixels for the
    // texts.
    thumb->setFixedSize(286, 286 * 9 / 16);
    // Mouse events pass through the picture and the labels to the button below, so the whole card
    // reacts to a click and to hovering.
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    cl->addWidget(thumb, 0, Qt::AlignHCenter);
    // The episode's own season number comes first, then the season's, and 1 if neither is known.
    // Season 2 with episode 5 reads "S2:E5".
    const qint64 seasonNumber = episode.parentIndexNumber.value_or(season.parentIndexNumber.value_or(1));
    const qint64 number = episode.indexNumber.value_or(position + 1);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(10, 4, 10, 6);
    texts->setSpacing(2);
    QLabel *code = view::text(u"S"_qs + QString::number(seasonNumber) + u":E" + QString::number(number), 9, false, 0.7);
    code->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(code);
    // A name made up of spaces counts as missing and is replaced by the episode's number, such as
    // 第5集 for number 5.
    const QString name = episode.name.trimmed().isEmpty() ? u"第"_qs + QString::number(number) + u"集" : episode.name.trimmed();
    QLabel *title = view::text(name, 10, true);
    title->setWordWrap(false);
    // 266 is the picture's width of 286 less the side margins of 10 each.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, 266));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    cl->addLayout(texts);
    return card;
}

QWidget *ShowDetailPage::buildSeasonRow(const MediaItem &series, const MediaItem &season, int position)
{
    const ShowDetailState &s = m_controller->state();
    const std::optional<ServerAccess> access = m_controller->access();
    const bool blur = !m_controller->args().isTv && m_controller->appState().settings().enableBlurEffects;
    auto *row = new QPushButton;
    row->setObjectName(u"seasonRow"_qs);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(u"QPushButton#seasonRow { background: transparent; border: none; border-radius: 12px; }"
                       u" QPushButton#seasonRow:hover { background: rgba(255,255,255,20); }"_qs);
    row->setMinimumHeight(106);
    // The season is captured by value, since a reload replaces the list this reference points
    // into.
    connect(row, &QPushButton::clicked, this, [this, season] { startGuarded(m_controller->openSeason(season)); });
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(12);
    auto *thumb = new QWidget;
    thumb->setFixedSize(74, 106);
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *tl = new QGridLayout(thumb);
    tl->setContentsMargins(0, 0, 0, 0);
    std::optional<QString> url;
    // A season without a picture of its own shows the one of the series.
    if (access)
        url = access->adapter->imageUrl(access->session, season.hasImage ? season.id : series.id, 240, u"Primary"_qs);
    tl->addWidget(new DetailPicture(url, 0, 10), 0, 0);
    // The count is known only for seasons whose episodes are in the cache, so others carry no
    // badge. A cached season without episodes shows 0.
    if (s.episodesBySeasonId.contains(season.id)) {
        QLabel *badge = view::pill(QString::number(s.episodesBySeasonId.value(season.id).size()));
        badge->setObjectName(u"seasonEpisodeCount"_qs);
        badge->setStyleSheet(u"color: white; background: rgba(46,158,91,230); border-radius: 9px; padding: 1px 6px;"
                             u" font-weight: bold; font-size: 11px;"_qs);
        tl->addWidget(badge, 0, 0, Qt::AlignTop | Qt::AlignRight);
    }
    rl->addWidget(thumb);
    // The position counts from zero and serves as the last fallback for the label.
    QLabel *label = view::text(ShowDetailController::seasonLabel(season, position), 14, true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    rl->addWidget(label, 1);
    QLabel *chevron = view::text(u"›"_qs, 20, false, 0.7);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    rl->addWidget(chevron);
    QWidget *panel = view::glassPanel(row, blur, 10);
    DetailHoverScale::install(panel);
    return panel;
}

// The guarded pointer lets the picker notice, after its wait, that the controller has gone.
QCoro::Task<> ShowDetailPage::pickSeason()
{
    return detail_pickers::pickSeasonFor(this, QPointer(m_controller));
}

QCoro::Task<> ShowDetailPage::pickEpisode()
{
    QPointer<ShowDetailPage> self(this);
    const std::optional<MediaItem> season = m_controller->selectedSeason();
    if (!season)
        co_return;
    // The request for the episodes is handed to the sheet as a running task, so the sheet can open
    // without waiting for the server. A cached season needs no request.
    QCoro::Task<std::optional<MediaItem>> picking = EpisodePickSheet::pick(
        this, m_controller->args().isTv ? 0.5 : 0.75, m_controller->selectedSeasonLabel(),
        m_controller->episodesForSeason(*season), &detail_format::seasonEpisodeLabel, std::nullopt);
    const std::optional<MediaItem> episode = co_await std::move(picking);
    // The page may have closed while the sheet was open, and no episode means that nothing was
    // picked; in both cases nothing is opened.
    if (!self || !episode)
        co_return;
    // The pushed page is not awaited.
    startGuarded(m_controller->openEpisode(*episode));
}

// Must be called only while the selected source can be found, which buildLoaded has tested. The
// three buttons show the current version, audio and subtitle in their tooltips, and since a choice
// emits changed, the rebuild brings the tooltips up to date.
QWidget *ShowDetailPage::buildDock()
{
    const ShowDetailState &s = m_controller->state();
    const std::optional<QJsonObject> source = choice::findMediaSource(s.playbackInfo, s.selectedMediaSourceId);
    // There is no TV test here because a TV page gets no dock.
    const bool blur = m_controller->appState().settings().enableBlurEffects;
    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(6, 2, 6, 2);
    rl->setSpacing(4);
    const auto button = [&](QStringView icon, const QString &name, const QString &tip, bool enabled,
                            std::function<void()> act) {
        auto *b = new QToolButton;
        b->setObjectName(name);
        QPalette white = b->palette();
        white.setColor(QPalette::Active, QPalette::ButtonText, Qt::white);
        white.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 97));
        b->setPalette(white);
        b->setToolTip(tip);
        b->setEnabled(enabled);
        MaterialIcons::set(b, icon, MaterialIcons::medium);
        b->setAutoRaise(true);
        b->setStyleSheet(u"QToolButton { color: white; font-size: 20px; padding: 8px 14px; }"
                         u" QToolButton:disabled { color: rgba(255,255,255,97); }"_qs);
        connect(b, &QToolButton::clicked, this, std::move(act));
        return b;
    };
    const auto divider = [] {
        auto *line = new QFrame;
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(u"color: rgba(255,255,255,50);"_qs);
        line->setFixedHeight(24);
        return line;
    };
    rl->addWidget(button(u"movie_filter", u"dockVersion"_qs,
                         u"版本："_qs + choice::mediaSourceTitle(*source) + u'\n' + choice::mediaSourceSubtitle(*source), true,
                         [this] { startGuarded(pickVersion()); }));
    rl->addWidget(divider());
    // The button is disabled for a source without audio streams, and the subtitle button works the
    // same way. The version button stays enabled.
    rl->addWidget(button(u"audiotrack", u"dockAudio"_qs,
                         u"音轨："_qs + choice::currentAudioText(*source, s.selectedAudioStreamIndex),
                         !choice::streamsOfType(*source, u"Audio"_qs).isEmpty(), [this] { startGuarded(pickAudio()); }));
    rl->addWidget(divider());
    rl->addWidget(button(u"subtitles", u"dockSubtitle"_qs,
                         u"字幕："_qs + choice::currentSubtitleText(*source, s.selectedSubtitleStreamIndex),
                         !choice::streamsOfType(*source, u"Subtitle"_qs).isEmpty(),
                         [this] { startGuarded(pickSubtitle()); }));
    auto *card = new FrostedCard(row, QMarginsF(0, 0, 0, 0), 24, blur);
    card->setObjectName(u"playbackDock"_qs);
    // White icons on a frosted card of the dark page in either theme.
    view::useDarkTheme(card, m_controller->appState());
    return card;
}

// Places the dock by hand at the bottom centre, 12 pixels above the edge. In a 1000 by 700 window
// a dock of 300 by 56 goes to x 350 and y 632. In a window 320 wide the width is capped at 288,
// which leaves 16 pixels on either side.
void ShowDetailPage::placeDock()
{
    // Loading, error, TV and series bodies have no dock, yet rebuild and resizeEvent call this
    // regardless.
    if (!m_dock)
        return;
    m_dock->adjustSize();
    const QSize size = m_dock->sizeHint().boundedTo(QSize(width() - 32, 200));
    m_dock->setGeometry((width() - size.width()) / 2, height() - size.height() - 12, size.width(), size.height());
    // A fresh child widget starts out hidden, and the dock has to lie above the scroll area it
    // shares the body with.
    m_dock->raise();
    m_dock->show();
}

QCoro::Task<> ShowDetailPage::pickVersion()
{
    return detail_pickers::pickMediaSourceFor(this, QPointer(m_controller), detail_pickers::Page::Show);
}

// The source is looked up at the click, so the list offered belongs to the version selected at
// that moment; pickSubtitle does the same.
QCoro::Task<> ShowDetailPage::pickAudio()
{
    return detail_pickers::pickAudioStreamFor(this, QPointer(m_controller),
                                              choice::findMediaSource(m_controller->state().playbackInfo, m_controller->state().selectedMediaSourceId));
}

QCoro::Task<> ShowDetailPage::pickSubtitle()
{
    return detail_pickers::pickSubtitleStreamFor(this, QPointer(m_controller),
                                                 choice::findMediaSource(m_controller->state().playbackInfo, m_controller->state().selectedMediaSourceId));
}

} // namespace tavimo
