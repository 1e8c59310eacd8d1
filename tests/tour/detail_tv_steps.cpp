// The remote-control layouts of the detail pages, opened with the TV flag forced on: a movie,
// a series with its season and episode rails, and an episode with its media source cards.
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/detail/detail_pages.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/episode_detail_page.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/pages/detail/tv_episode_detail_view.h"
#include "app/pages/detail/tv_show_detail_view.h"
#include "app/tavimo_app.h"
#include "app/tv/tv_focusable.h"
#include "core/guarded_task.h"
#include "ui/components/bottom_sheet.h"
#include "ui/navigator.h"

#include <QApplication>

#include <QScrollArea>
#include <QScrollBar>

namespace tavimo::tour {

namespace {

// The checks of the remote layouts end here. It returns the first failure in the order view,
// texts, focusable, pictures. A null view is allowed and reported, so callers pass the result of
// their lookup directly.
QString shown(TourContext &ctx, QWidget *view, const QStringList &texts, int pictures, const QString &focusable)
{
    if (!view)
        return u"the remote layout is not shown"_qs;
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"\""_qs + text + u"\" is not shown"_qs;
    // An empty name skips this test. Otherwise a TvFocusable with that object name must exist
    // under the view; it only has to be built, not to hold the focus.
    if (!focusable.isEmpty() && !view->findChild<TvFocusable *>(focusable))
        return focusable + u" is not built"_qs;
    int loaded = 0;
    for (DetailPicture *picture : view->findChildren<DetailPicture *>())
        if (picture->isVisible() && picture->picture().state() == CoverPicture::State::Loaded)
            ++loaded;
    // A minimum again, so 0 switches the picture test off and a surplus of pictures passes.
    if (loaded < pictures)
        return u"only %1 of %2 pictures are drawn"_qs.arg(loaded).arg(pictures);
    return {};
}

// Scrolls the view's own scroll area until the named section lies 40 pixels below its top: a
// section at y 700 sets the bar to 660. A missing view, scroll area or section leaves the position
// as it is, and the step's check then decides.
void scrollTo(QWidget *view, const QString &section)
{
    if (!view)
        return;
    auto *scroll = view->findChild<QScrollArea *>(u"detailScroll"_qs);
    QWidget *target = view->findChild<QWidget *>(section);
    if (scroll && target)
        scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40);
}

// A sheet that an earlier step left open would cover the page.
void closeSheets()
{
    // The list is a copy, so closing a sheet does not disturb the loop. The cast also matches
    // classes derived from BottomSheet, and hidden sheets are left alone.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<BottomSheet *>(top); sheet && sheet->isVisible())
            sheet->reject();
}

} // namespace

// The two info steps open nothing: they scroll the page that the step before them left on screen,
// so each must directly follow its movie or episode step. The other three return to the first page
// and open their own with the TV flag set.
QList<TourStep> detailTvTourSteps()
{
    QList<TourStep> steps;
    steps.append({u"detail-tv-movie"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Only the first step does this, because it is the one that may follow steps
                      // which leave a sheet open; none of the steps here opens one.
                      closeSheets();
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      startGuarded(openShowDetailPage(navigator, ctx.state(), {u"101"_qs, QString(), std::nullopt, true}));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // Two lookups for one screen: the view holds the remote layout that is
                      // searched, while the page holds the controller whose state tells whether
                      // the loading is done.
                      auto *view = ctx.visible<TvShowDetailView>();
                      auto *page = ctx.visible<ShowDetailPage>();
                      // The playback info arrives separately from the page itself. Until it is
                      // there the check gives this reason instead of complaining about a missing
                      // version button.
                      if (page && !page->controller().state().playbackInfo)
                          return u"the versions are loading"_qs;
                      return shown(ctx, view, {u"Northern Lights"_qs, u"7.8"_qs, u"播放"_qs, u"内核：mpv"_qs}, 2,
                                   u"tvButton_video"_qs);
                  }});
    steps.append({u"detail-tv-movie-info"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      scrollTo(ctx.visible<TvShowDetailView>(), u"tvCastRail"_qs);
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // The empty focusable name turns that test off; after the scrolling, the two
                      // headings and one loaded picture are enough.
                      return shown(ctx, ctx.visible<TvShowDetailView>(), {u"演职人员"_qs, u"媒体信息"_qs}, 1, {});
                  }});
    steps.append({u"detail-tv-series"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      startGuarded(openShowDetailPage(navigator, ctx.state(), {u"201"_qs, QString(), std::nullopt, true}));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // The focusable is named after the first episode of season 1, so the check
                      // passes only when the episode rail has been filled, not just the season
                      // rail above it.
                      return shown(ctx, ctx.visible<TvShowDetailView>(),
                                   {u"Harbor Detectives"_qs, u"季度选择"_qs, u"第2季"_qs, u"集数选择"_qs}, 4,
                                   u"tvEpisode_201-1-1"_qs);
                  }});
    steps.append({u"detail-tv-episode"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      MediaItem episode;
                      episode.id = u"201-1-2"_qs;
                      episode.type = u"Episode"_qs;
                      // The trailing true is the TV flag, passed here as an argument rather than
                      // as a field of the structure that openShowDetailPage takes.
                      startGuarded(openMediaItemDetail(navigator, ctx.state(), episode, std::nullopt, true));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<EpisodeDetailPage>();
                      if (page && !page->controller().state().playbackInfo)
                          return u"the versions are loading"_qs;
                      // This layout pads the label to S01E02, where the ordinary episode page
                      // shows S1:E2 for the same item, so the texts of the two checks cannot be
                      // shared.
                      return shown(ctx, ctx.visible<TvEpisodeDetailView>(),
                                   {u"Harbor Detectives"_qs, u"Fog Signals"_qs, u"S01E02"_qs, u"选集"_qs}, 2,
                                   u"tvButton_subtitle"_qs);
                  }});
    steps.append({u"detail-tv-episode-info"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      scrollTo(ctx.visible<TvEpisodeDetailView>(), u"tvMediaSourceInfo"_qs);
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // With 0 pictures and no focusable the outcome rests on the view being shown
                      // and on the two texts.
                      return shown(ctx, ctx.visible<TvEpisodeDetailView>(), {u"媒体源信息"_qs, u"标题名称"_qs}, 0, {});
                  }});
    return steps;
}

} // namespace tavimo::tour
