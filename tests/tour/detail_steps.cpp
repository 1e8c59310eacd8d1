// The media detail pages in the tour: a movie's show page with its playback dock, a series'
// show page, a season's episode list and an episode page, each opened on the demo server.
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/detail/detail_pages.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_detail_page.h"
#include "app/pages/detail/season_episodes_page.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "ui/navigator.h"

#include <QScrollArea>
#include <QScrollBar>

namespace tavimo::tour {

namespace {

// The common last part of the checks here. It returns the first failure in the order page, texts,
// pictures, and an empty string when all hold. The callers test their page for null before reading
// its state and then pass it on regardless, so a page that is not shown is reported here. It is a
// template so that each page type can be handed over as it is.
template<typename Page>
QString loadedPage(TourContext &ctx, Page *page, const QStringList &texts, int pictures)
{
    if (!page)
        return u"the page is not shown"_qs;
    const auto &state = page->controller();
    Q_UNUSED(state);
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"\""_qs + text + u"\" is not shown"_qs;
    // Counts the pictures that are both visible and fully loaded; one that is still loading or
    // sits in a hidden part of the page does not help to reach the number.
    int loaded = 0;
    for (DetailPicture *picture : page->template findChildren<DetailPicture *>())
        if (picture->isVisible() && picture->picture().state() == CoverPicture::State::Loaded)
            ++loaded;
    // The number is a minimum. With 2 wanted, 1 loaded gives "only 1 of 2 pictures are drawn",
    // while 5 loaded pass.
    if (loaded < pictures)
        return u"only %1 of %2 pictures are drawn"_qs.arg(loaded).arg(pictures);
    return {};
}

// Builds an item with nothing but its id and type, which is what the episode step hands to
// openMediaItemDetail before it expects an EpisodeDetailPage.
MediaItem episode(const QString &id)
{
    MediaItem item;
    item.id = id;
    item.type = u"Episode"_qs;
    return item;
}

} // namespace

// The first four steps return to the navigator's first page and open their own, so they do not
// depend on each other. The last one scrolls the page that the episode step opened and must stay
// right behind it. The actions do not wait for the loading; the checks report a page that is still
// loading as a reason of its own.
QList<TourStep> detailTourSteps()
{
    QList<TourStep> steps;
    steps.append({u"detail-show-movie"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      // The task is started without being awaited, so the action ends at once and
                      // the check judges the result. The last field is the TV flag; the
                      // remote-control steps pass true there.
                      startGuarded(openShowDetailPage(navigator, ctx.state(), {u"101"_qs, QString(), std::nullopt, false}));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<ShowDetailPage>();
                      // Loading is tested first, so that a page which is merely early is not
                      // reported as lacking its dock or its texts.
                      if (page && page->controller().state().loading)
                          return u"the movie is loading"_qs;
                      // Hands on the controller's own error text, which says more than the missing
                      // title or picture that would follow from it.
                      if (page && page->controller().state().error)
                          return *page->controller().state().error;
                      if (page && !page->dock())
                          return u"the playback dock is not shown"_qs;
                      return loadedPage(ctx, page, {u"播放"_qs, u"收藏"_qs, u"MBS"_qs}, 2);
                  }});
    steps.append({u"detail-show-series"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      startGuarded(openShowDetailPage(navigator, ctx.state(), {u"201"_qs, QString(), std::nullopt, false}));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<ShowDetailPage>();
                      if (page && page->controller().state().loading)
                          return u"the series is loading"_qs;
                      // Besides the count of two seasons, the text of the first episode's label
                      // has to appear, so the series' header alone does not satisfy the check.
                      return loadedPage(ctx, page, {u"共2季"_qs, u"S1:E1 - "_qs}, 2);
                  }});
    steps.append({u"detail-season"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      MediaItem season;
                      season.id = u"201-1"_qs;
                      season.type = u"Season"_qs;
                      startGuarded(openSeasonEpisodesPage(navigator, ctx.state(), {season, std::nullopt, false, false}));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<SeasonEpisodesPage>();
                      if (page && page->controller().loading())
                          return u"the season is loading"_qs;
                      // An exact count: the demo season 201-1 has three episodes. The step for the
                      // other episodes relies on the same number.
                      if (page && page->controller().episodes().size() != 3)
                          return u"the season's three episodes are not listed"_qs;
                      // No texts are asked for, because the episode count above already proves the
                      // content; only the pictures remain to be seen.
                      return loadedPage(ctx, page, {}, 2);
                  }});
    steps.append({u"detail-episode"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      // The id reads as series 201, season 1, episode 2, which is why the check
                      // looks for the label S1:E2.
                      startGuarded(openMediaItemDetail(navigator, ctx.state(), episode(u"201-1-2"_qs)));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<EpisodeDetailPage>();
                      if (page && page->controller().state().loading)
                          return u"the episode is loading"_qs;
                      if (page && page->controller().state().error)
                          return *page->controller().state().error;
                      return loadedPage(ctx, page, {u"S1:E2"_qs, u"视频："_qs, u"继续播放（"_qs}, 2);
                  }});
    // The same page scrolled to the other episodes of its season.
    steps.append({u"detail-episode-others"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Nothing is opened here. If the episode page is gone the action does
                      // nothing, and the check then reports that the page is not shown.
                      if (auto *page = ctx.visible<EpisodeDetailPage>()) {
                          auto *scroll = page->findChild<QScrollArea *>(u"detailScroll"_qs);
                          QWidget *section = page->findChild<QWidget *>(u"otherEpisodes"_qs);
                          // Puts the section 60 pixels below the top of the view: with the section
                          // at y 900 in the scrolled content, the bar goes to 840. The scroll bar
                          // clamps a value outside its range.
                          if (scroll && section)
                              scroll->verticalScrollBar()->setValue(section->mapTo(scroll->widget(), QPoint(0, 0)).y() - 60);
                      }
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<EpisodeDetailPage>();
                      if (!page)
                          return u"the episode page is not shown"_qs;
                      // The season has three episodes and the page shows one of them, so 3 - 1 = 2
                      // cards must remain. A count of 3 would mean that the current episode is
                      // listed among the others.
                      if (page->findChildren<QWidget *>(u"otherEpisodeCard"_qs).size() != 2)
                          return u"the other episodes of the season are not listed"_qs;
                      return loadedPage(ctx, page, {u"更多来自：第1季"_qs, u"查看全部"_qs}, 3);
                  }});
    return steps;
}

} // namespace tavimo::tour
