/*
 * Assembles the detail page's rail sections: a surface with a title and, below it, a rail that is
 * given a card count, a width and a function building the card at an index. That function is
 * called later, as cards come near the viewport, so it captures its lists, access data and
 * callbacks by value instead of referring to the caller's. Taps travel from the card through a
 * small lambda to the caller's callback, which may be empty. The episodes section also centres its
 * rail, once on the current episode after the first show and again on each tapped card.
 */
#include "app/desktop_ui/pages/detail/detail_rail_sections.h"

#include "app/desktop_ui/pages/detail/detail_rail.h"
#include "app/desktop_ui/pages/detail/detail_rail_cards.h"
#include "app/desktop_ui/pages/detail/detail_section_rules.h"
#include "app/desktop_ui/pages/detail/detail_section_surface.h"
#include "app/desktop_ui/pages/detail/episode_detail_colors.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tavimo::detail_rail_sections {

namespace {

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(u"sectionTitle"_qs);
    QFont f = label->font();
    f.setPixelSize(18);
    f.setWeight(QFont::Bold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, EpisodeDetailColors::of(parent).textPrimary);
    label->setPalette(pal);
    // Only the visible text is shortened, at 900 pixels; the accessible name keeps the full title.
    // The metrics come from the font set above, so the size and weight have to be chosen first.
    label->setText(QFontMetrics(f).elidedText(text, Qt::ElideRight, 900));
    label->setAccessibleName(text);
    label->setMinimumWidth(40);
    // With the horizontal size hint ignored, the layout can squeeze the label down to its minimum
    // of 40, so a long title does not force the section wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QVBoxLayout *surfaceColumn(DetailSectionSurface *surface)
{
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(16);
    return column;
}

QLabel *secondaryText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, EpisodeDetailColors::of(parent).textSecondary);
    label->setPalette(pal);
    return label;
}

} // namespace

QWidget *seasons(const QString &title, const QList<MediaItem> &seasons, const std::optional<QString> &currentSeasonId,
                 const std::optional<ServerAccess> &access, DesktopUiLanguage language, ItemTap onSeasonTap,
                 QWidget *parent)
{
    auto *surface = new DetailSectionSurface(DetailSectionSurface::Fill::plain, parent);
    surface->setObjectName(u"seasonsSection"_qs);
    QVBoxLayout *column = surfaceColumn(surface);
    column->addWidget(sectionTitle(title, surface));
    // The arguments are gap, height and minimum slide step. The height of 212 leaves 8 pixels
    // beyond the card's 204.
    auto *rail = new DetailRail({14, 212, 0}, language, surface);
    rail->setObjectName(u"seasonsRail"_qs);
    // The count and the builder must use the same sorted copy: the index passed to the builder is
    // a position in this order, and it also goes into the season's label.
    const QList<MediaItem> sorted = DesktopDetailViewModel::sortSeasons(seasons);
    rail->setCards(int(sorted.size()), 124, [sorted, currentSeasonId, access, language, onSeasonTap](int i, QWidget *strip) {
        const MediaItem season = sorted.at(i);
        return new DetailSeasonCard(season, detail_sections::seasonLabel(season, i, language),
                                    detail_sections::seasonImageCandidates(access, season),
                                    detail_sections::seasonSelected(season, currentSeasonId),
                                    [onSeasonTap, season] {
                                        if (onSeasonTap)
                                            onSeasonTap(season);
                                    },
                                    strip);
    });
    column->addWidget(rail);
    return surface;
}

// Brings an episode to the middle of the rail. A negative index means look it up by id; an id that
// is not in the list leaves the rail where it is.
void centreEpisode(DetailRail *rail, const QList<MediaItem> &episodes, const QString &currentEpisodeId, int index,
                   bool animate)
{
    if (index < 0) {
        // The index doubles as the found flag, so the search stops at the first match.
        for (int i = 0; i < episodes.size() && index < 0; ++i) {
            if (episodes.at(i).id == currentEpisodeId)
                index = i;
        }
        if (index < 0)
            return;
    }
    // The target comes from the index and the fixed pitch, so the card need not be built yet. It
    // also depends on the viewport's width at the moment of the call.
    const double target = rail_motion::episodeCentreTarget(rail->extent(), index);
    if (animate)
        rail->animateTo(target, rail_motion::centreDurationMs, true);
    else
        rail->jumpTo(target);
}

QWidget *episodes(const QString &title, const QList<MediaItem> &episodes, bool loading,
                  const QString &currentEpisodeId, const std::optional<ServerAccess> &access,
                  DesktopUiLanguage language, QWidget *trailing, ItemTap onEpisodeTap, QWidget *parent)
{
    auto *surface = new DetailSectionSurface(DetailSectionSurface::Fill::plain, parent);
    surface->setObjectName(u"episodesSection"_qs);
    QVBoxLayout *column = surfaceColumn(surface);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(sectionTitle(title, surface), 1);
    // The trailing widget is optional. Giving it the surface as parent hands its ownership to the
    // section, and it is shown even when there are no episodes.
    if (trailing) {
        trailing->setParent(surface);
        titleRow->addWidget(trailing);
    }
    column->addLayout(titleRow);
    // The loading flag matters only here: once there are episodes, the rail is built whatever the
    // flag says. The box has the same fixed height for both messages, so switching between them
    // does not move the page.
    if (episodes.isEmpty()) {
        auto *box = new QWidget(surface);
        box->setObjectName(u"episodesEmpty"_qs);
        box->setFixedHeight(112);
        auto *row = new QHBoxLayout(box);
        row->setSpacing(12);
        row->addStretch(1);
        if (loading) {
            auto *ring = new QProgressBar(box);
            // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
            // percentage.
            ring->setRange(0, 0);
            ring->setTextVisible(false);
            ring->setFixedSize(16, 16);
            row->addWidget(ring);
            row->addWidget(secondaryText(DesktopUiLanguageX::pick(language, u"Loading episodes..."_qs,
                                                                 u"正在加载剧集…"_qs),
                                         box));
        } else {
            row->addWidget(secondaryText(DesktopUiLanguageX::pick(language, u"No episodes"_qs, u"暂无剧集"_qs), box));
        }
        row->addStretch(1);
        column->addWidget(box);
        return surface;
    }
    // The gap and card width must be the rail_motion constants, because centring computes with
    // their pitch of 216; other values here would put the wrong spot in the middle. The minimum
    // slide step of 432 equals two pitches.
    auto *rail = new DetailRail({rail_motion::episodeCardGap, 140, 432}, language, surface);
    rail->setObjectName(u"episodesRail"_qs);
    // The lambdas refer to the rail without owning it, and the guard turns null once the rail is
    // deleted.
    QPointer<DetailRail> guard(rail);
    rail->setCards(int(episodes.size()), rail_motion::episodeCardWidth,
                   [guard, episodes, currentEpisodeId, access, language, onEpisodeTap](int i, QWidget *strip) {
                       const MediaItem episode = episodes.at(i);
                       return new DetailEpisodeCard(
                           episode, language, detail_sections::episodeImageCandidates(access, episode),
                           episode.id == currentEpisodeId,
                           [guard, episodes, currentEpisodeId, i, onEpisodeTap, episode] {
                               // The tapped index is known, so no lookup by id is needed. The
                               // slide starts before the tap is reported, so it does not depend on
                               // what the callback does to the page.
                               if (guard)
                                   centreEpisode(guard, episodes, currentEpisodeId, i, true);
                               if (onEpisodeTap)
                                   onEpisodeTap(episode);
                           },
                           strip);
                   });
    // Passing -1 selects the lookup by id, and the jump is immediate, so the rail opens at the
    // current episode without a visible slide. It waits for the first show because the target
    // needs the real viewport width.
    rail->setFirstFrameStep([guard, episodes, currentEpisodeId] {
        if (guard)
            centreEpisode(guard, episodes, currentEpisodeId, -1, false);
    });
    column->addWidget(rail);
    return surface;
}

QWidget *people(const QList<MediaPerson> &people, const std::optional<ServerAccess> &access,
                DesktopUiLanguage language, PersonTap onPersonTap, QWidget *parent)
{
    auto *surface = new DetailSectionSurface(DetailSectionSurface::Fill::gradient, parent);
    surface->setObjectName(u"peopleSection"_qs);
    QVBoxLayout *column = surfaceColumn(surface);
    column->addWidget(sectionTitle(DesktopUiLanguageX::pick(language, u"Cast & Crew"_qs, u"演职人员"_qs), surface));
    // The minimum step of 280 is two pitches of 124 + 16. An empty list still yields the surface
    // and title, with a rail of no cards.
    auto *rail = new DetailRail({16, 238, 280}, language, surface);
    rail->setObjectName(u"peopleRail"_qs);
    rail->setCards(int(people.size()), 124, [people, access, language, onPersonTap](int i, QWidget *strip) {
        const MediaPerson person = people.at(i);
        return new DetailPersonCard(person, detail_sections::personPictureUrl(access, person), language,
                                    [onPersonTap, person] {
                                        if (onPersonTap)
                                            onPersonTap(person);
                                    },
                                    strip);
    });
    column->addWidget(rail);
    return surface;
}

// Returns the bare rail without a surface, title or layout, so the caller has to place it in one,
// as similar() does.
DetailRail *similarRail(const QList<MediaItem> &items, const std::optional<ServerAccess> &access,
                        DesktopUiLanguage language, ItemTap onItemTap, QWidget *parent)
{
    // The card width of 140 passed below must match the size the card gives itself, as positions
    // come from width plus gap: card 2 starts at 2 * 156 = 312.
    auto *rail = new DetailRail({16, 262, 312}, language, parent);
    rail->setObjectName(u"similarRail"_qs);
    rail->setCards(int(items.size()), 140, [items, access, onItemTap](int i, QWidget *strip) {
        const MediaItem item = items.at(i);
        return new DetailSimilarCard(item, detail_sections::similarPosterUrl(access, item),
                                     [onItemTap, item] {
                                         if (onItemTap)
                                             onItemTap(item);
                                     },
                                     strip);
    });
    return rail;
}

QWidget *similar(const QList<MediaItem> &items, const std::optional<ServerAccess> &access, DesktopUiLanguage language,
                 ItemTap onItemTap, QWidget *parent)
{
    auto *surface = new DetailSectionSurface(DetailSectionSurface::Fill::gradient, parent);
    surface->setObjectName(u"similarSection"_qs);
    QVBoxLayout *column = surfaceColumn(surface);
    column->addWidget(sectionTitle(DesktopUiLanguageX::pick(language, u"More Like This"_qs, u"更多类似"_qs), surface));
    column->addWidget(similarRail(items, access, language, std::move(onItemTap), surface));
    return surface;
}

} // namespace tavimo::detail_rail_sections
