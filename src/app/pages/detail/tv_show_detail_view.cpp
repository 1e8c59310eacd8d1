/*
 * Builds the whole show page in its constructor from the controller's current state, whose item
 * must already be set because it is dereferenced unchecked. The season, episode and cast rails
 * each get their frame from railSection and their cards from rail; the episode rail begins with a
 * placeholder and swaps in its cards once the list has arrived. Presses on buttons and cards
 * return through callbacks that check a QPointer first and then start a controller coroutine.
 * Nothing here updates the other sections in place, so a changed state needs a new view.
 */
#include "app/pages/detail/tv_show_detail_view.h"

#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/show_detail_controller.h"
#include "app/pages/detail/tv_picker_actions.h"
#include "app/tv/tv_focusable.h"
#include "core/guarded_task.h"
#include "server_adapters/server_adapter.h"
#include "state/app_state.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavimo {

namespace layout = tv_detail;
namespace tvView = tv_detail_view;
using tv_detail::scaled;

namespace {

// Called while the base class is being initialised, before m_controller exists, which is why the
// controller comes in as an argument.
QString backdropOf(ShowDetailController *controller)
{
    return tv_detail::showPictures(*controller->state().item, controller->access()).backdrop;
}

// Takes the parent rather than the view, since the view is not constructed yet when the base class
// needs the filter. A theme without a style counts as MinimalCovers.
HeaderToneFilter toneFilterOf(const QWidget *context)
{
    const AppTheme &theme = ThemeScope::of(context);
    return HeaderToneFilter::forTemplate(theme.style ? theme.style->templ : UiTemplate::MinimalCovers, theme.isDark(),
                                         theme.scheme);
}

} // namespace

// m_layout and m_look are set before the body runs because all the build functions read them. An
// empty focusName means there is no focus to give back, so autofocus is allowed.
TvShowDetailView::TvShowDetailView(ShowDetailController *controller, const QString &focusName, QWidget *parent)
    : tvView::Scaffold(backdropOf(controller), toneFilterOf(parent), parent), m_controller(controller),
      m_layout(layout::showLayout(controller->state(), controller->appState().settings().playerCore,
                                  controller->access().has_value())),
      m_look(tvView::lookOf(parent ? parent : this)), m_autofocus(focusName.isEmpty())
{
    const double s = m_look.s;
    const int sectionGap = scaled(18, s, 14, 26);
    QVBoxLayout *col = column();
    col->addWidget(buildHeader());
    col->addSpacing(scaled(22, s, 16, 30));
    // A series gets its season and episode rails above the cast; anything else gets the media
    // information below it instead.
    if (m_layout.series) {
        col->addWidget(buildSeasonRail());
        col->addSpacing(sectionGap);
        col->addWidget(buildEpisodeRail());
        col->addSpacing(sectionGap);
    }
    col->addWidget(buildCastRail());
    if (!m_layout.series) {
        col->addSpacing(sectionGap);
        const ShowDetailState &st = controller->state();
        col->addWidget(tvView::mediaInfoSection(
            layout::mediaInfo(st.playbackInfo, st.selectedMediaSourceId, *st.item, false), m_look, false));
    }
    col->addStretch(1);
    // Comes last so that the sections built above exist. Episode cards are among them only when
    // their list came without a wait.
    tvView::restoreFocus(this, focusName);
}

QWidget *TvShowDetailView::buildHeader()
{
    const MediaItem &item = *m_controller->state().item;
    tvView::HeroTexts hero;
    hero.title = m_layout.title;
    hero.rating = m_layout.rating;
    hero.dateLine = m_layout.dateLine;
    hero.pills = m_layout.pills;
    hero.menu = m_layout.menu;
    // The callback holds a QPointer to the view, so a press delivered after the view is gone does
    // nothing.
    QWidget *texts = tvView::heroColumn(hero, m_look, m_autofocus, [self = QPointer(this)](layout::Action action) {
        if (self)
            self->act(action);
    });
    return tvView::header(tv_detail::showPictures(item, m_controller->access()).poster, texts, m_look);
}

// The pickers get the action first and consume video, audio and subtitle; the switch sees only
// what they refuse and ignores actions it does not know.
void TvShowDetailView::act(layout::Action action)
{
    ShowDetailController *c = m_controller;
    if (!c || tv_picker::startPickerFor(action, this, c))
        return;
    switch (action) {
    case layout::Action::Play:
        startGuarded(c->playMovie(*c->state().item));
        break;
    case layout::Action::PlayedMark:
        startGuarded(c->toggleItemPlayedMark());
        break;
    case layout::Action::Favorite:
        startGuarded(c->toggleLocalFavorite());
        break;
    default:
        break;
    }
}

// Returns a section without a parent, which the caller's layout adopts. `column` is written on
// both paths, so callers may pass an uninitialised pointer and must stop at null.
QWidget *TvShowDetailView::railSection(const QString &name, const QString &title, bool shown, QVBoxLayout **column) const
{
    auto *section = new QWidget;
    section->setObjectName(name);
    *column = nullptr;
    // Collapsed rather than left out, so that the section is still found by its name.
    if (!shown) {
        section->setFixedSize(0, 0);
        return section;
    }
    auto *col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(detail_view::sectionTitle(title));
    col->addSpacing(scaled(10, m_look.s, 8, 14));
    *column = col;
    return section;
}

// The background is black with an alpha of qRound(61.2) = 61 out of 255.
TvShowDetailView::CardShape TvShowDetailView::landscapeCards() const
{
    return {16.0 / 9.0, scaled(260, m_look.s, 180, 340), false, QColor(0, 0, 0, qRound(0.24 * 255))};
}

QWidget *TvShowDetailView::rail(const QList<RailCard> &entries, const CardShape &shape, int height) const
{
    QList<QWidget *> cards;
    for (const RailCard &entry : entries) {
        // `selected` has three states: unset leaves the card without the property, false sets it
        // with the plain background, and true sets it with the tinted one.
        TvFocusable *card = tvView::railCard(entry.pictureUrl, shape.aspect, entry.label, shape.width, shape.person,
                                           entry.selected.value_or(false) ? m_look.primaryAt(0.16, 0.12) : shape.background,
                                           m_look.primaryAt(0.20, 0.16), m_look, entry.onPressed);
        card->setObjectName(entry.name);
        if (entry.selected)
            card->setProperty("selected", *entry.selected);
        cards << card;
    }
    return tvView::rail(cards, scaled(14, m_look.s, 10, 18), height);
}

QWidget *TvShowDetailView::buildSeasonRail()
{
    const ShowDetailState &st = m_controller->state();
    QVBoxLayout *col;
    QWidget *section = railSection(u"tvSeasonRail"_qs, u"季度选择"_qs, m_layout.seasonRail, &col);
    if (!col)
        return section;
    // Without server access the cards are still built, with empty picture addresses.
    const std::optional<ServerAccess> access = m_controller->access();
    QList<RailCard> cards;
    for (int i = 0; i < st.seasons.size(); ++i) {
        const MediaItem &season = st.seasons[i];
        cards << RailCard{u"tvSeason_"_qs + season.id,
                          access ? access->adapter->imageUrl(access->session, season.id, 900, u"Primary"_qs) : QString(),
                          layout::seasonCardLabel(season, i), st.selectedSeasonId && *st.selectedSeasonId == season.id,
                          [controller = m_controller, id = season.id] {
                              if (controller)
                                  startGuarded(controller->chooseSeason(id));
                          }};
    }
    const CardShape shape = landscapeCards();
    // Picture height plus an extra strip, kept within 150 to 300: a card 260 wide with 54 extra
    // gives int(146.25) + 54 = 200.
    const int height = std::clamp(int(shape.width / shape.aspect) + scaled(54, m_look.s, 40, 70), 150, 300);
    col->addWidget(rail(cards, shape, height));
    return section;
}

QWidget *TvShowDetailView::buildEpisodeRail()
{
    const std::optional<MediaItem> season = m_controller->selectedSeason();
    QVBoxLayout *col;
    // Requiring a season here is what allows `*season` to be dereferenced further down, since the
    // function returns early when the section is hidden.
    QWidget *section = railSection(u"tvEpisodeRail"_qs, u"集数选择"_qs, m_layout.episodeRail && season, &col);
    if (!col)
        return section;
    const double s = m_look.s;
    const CardShape shape = landscapeCards();
    auto *box = new QWidget;
    box->setObjectName(u"tvEpisodeBox"_qs);
    // The fixed height keeps the sections below from moving when the cards replace the
    // placeholder.
    box->setFixedHeight(std::clamp(int(shape.width / shape.aspect) + scaled(54, s, 40, 74), 160, 320));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *none = tvView::text(u"暂无剧集"_qs, 12, 600, 0.7);
    none->setObjectName(u"tvNoEpisodes"_qs);
    none->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(none);
    col->addWidget(box);

    // Asked again on every build; a cached season answers at once. Until a list arrives, and
    // when the fetch fails, the rail counts as empty.
    const auto fill = [](QPointer<TvShowDetailView> self, QPointer<QWidget> box, MediaItem season) -> QCoro::Task<> {
        // The lambda captures nothing on purpose of lifetime: parameters are copied into the
        // coroutine's frame, whereas captures would vanish with the lambda when buildEpisodeRail
        // returns. `self` is used unchecked just below because a QCoro task runs at once up to its
        // first wait.
        QList<MediaItem> episodes;
        try {
            QCoro::Task<QList<MediaItem>> loading = self->m_controller->episodesForSeason(season);
            episodes = co_await std::move(loading);
        } catch (...) {
        }
        // View, box and controller may each have gone during the wait. An empty or failed list
        // leaves the placeholder standing.
        if (!self || !box || !self->m_controller || episodes.isEmpty())
            co_return;
        const std::optional<ServerAccess> access = self->m_controller->access();
        QList<RailCard> cards;
        for (int i = 0; i < episodes.size(); ++i) {
            const MediaItem &episode = episodes[i];
            cards << RailCard{u"tvEpisode_"_qs + episode.id,
                              access ? access->adapter->imageUrl(access->session, episode.hasImage ? episode.id : season.id,
                                                                 900, u"Primary"_qs)
                                     : QString(),
                              layout::episodeCardLabel(episode, i), std::nullopt,
                              [controller = self->m_controller, episode] {
                                  if (controller)
                                      startGuarded(controller->openEpisode(episode));
                              }};
        }
        auto *boxLayout = static_cast<QVBoxLayout *>(box->layout());
        // takeAt only detaches an item from the layout, so the placeholder widget and the layout
        // item each have to be deleted here.
        while (QLayoutItem *item = boxLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        boxLayout->addWidget(self->rail(cards, self->landscapeCards(), box->height()));
    };
    startGuarded(fill(this, box, *season));
    return section;
}

QWidget *TvShowDetailView::buildCastRail()
{
    const std::optional<ServerAccess> access = m_controller->access();
    QVBoxLayout *col;
    // Access is part of the condition because the loop below dereferences it for every picture.
    QWidget *section = railSection(u"tvCastRail"_qs, u"演职人员"_qs, m_layout.castRail && access, &col);
    if (!col)
        return section;
    const CardShape shape{2.0 / 3.0, scaled(170, m_look.s, 132, 220), true, QColor(0, 0, 0, qRound(0.22 * 255))};
    QList<RailCard> cards;
    for (const MediaPerson &person : layout::castPeople(*m_controller->state().item)) {
        // The trimmed id serves for the card's name, the picture and the opened person alike. A
        // person whose id is blank still gets a card, but pressing it does nothing.
        const QString id = person.id.trimmed();
        cards << RailCard{u"tvPerson_"_qs + id, access->adapter->personImageUrl(access->session, 520, id), person.name,
                          std::nullopt, [controller = m_controller, person, id] {
                              if (!controller || id.isEmpty())
                                  return;
                              MediaPerson opened = person;
                              opened.id = id;
                              startGuarded(controller->openPerson(opened));
                          }};
    }
    // A card 170 wide gives int(292.4) = 292, within 240 to 420.
    col->addWidget(rail(cards, shape, std::clamp(int(shape.width * 1.72), 240, 420)));
    return section;
}

} // namespace tavimo
