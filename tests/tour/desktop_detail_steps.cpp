/*
 * Supplies the tour steps for the detail page of a movie and of a series. Each step pairs an
 * action that brings the page into a state with a check that returns an empty string when the
 * state is reached, or else a sentence saying what is wrong. The movie's menu and scroll steps do
 * not open the page themselves: they work on the one the first step left on show, so the list has
 * to run in order. Titles, ids and counts are tied to the demo library's content.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/detail/detail_hero_panel.h"
#include "app/desktop_ui/pages/detail/detail_media_info_section.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/tavimo_app.h"
#include "state/app_state.h"
#include "ui/navigator.h"

#include <QCoroTimer>
#include <QLabel>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

// Opens an item through the workspace controller and returns once its data is in and the section
// change has ended. Id and type are taken by value because the coroutine outlives the caller's
// temporaries. When no workspace is to be had it just returns and leaves the report to the step's
// check.
QCoro::Task<> openDetail(TourContext &ctx, QString id, QString type)
{
    QCoro::Task<QPointer<DesktopWorkspace>> preparing = englishWorkspace(ctx);
    const QPointer<DesktopWorkspace> guard = co_await std::move(preparing);
    if (!guard)
        co_return;
    MediaItem item;
    item.id = id;
    item.type = type;
    guard->controller()->openDetail(item);
    // The workspace may be destroyed while this is polled; the QPointer is then null and the
    // condition turns true, so the wait ends instead of touching a dead object. Episodes load
    // under a flag of their own, so both flags must be down.
    std::function<bool()> loaded = [guard] {
        const auto &vm = guard ? guard->controller()->detailViewModel() : nullptr;
        return !guard || (vm && !vm->loading() && !vm->episodesLoading() && !guard->sections()->switching());
    };
    QCoro::Task<> loading = waitFor(loaded);
    co_await std::move(loading);
}

// An absent root or label gives an empty string, so a missing title is reported like a wrong one.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = root ? root->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QString();
}

// The detail of the item with the given title: hero, choosers when it plays, media information.
QString missingDetail(TourContext &ctx, const QString &title, bool playable)
{
    // The page's scroller is covered by its opaque viewport, so it is found through the workspace.
    DesktopWorkspace *w = ctx.visible<DesktopWorkspace>();
    auto *page = w ? qobject_cast<DesktopDetailPage *>(w->sections()->view()) : nullptr;
    if (!page || !page->isVisible())
        return u"the detail page is not shown"_qs;
    DetailHeroPanel *hero = page->hero();
    if (!hero)
        return u"the hero is not shown"_qs;
    if (labelText(hero, u"detailTitle"_qs) != title)
        return u"the title reads \"%1\""_qs.arg(labelText(hero, u"detailTitle"_qs));
    if (!page->viewModel()->error().isEmpty())
        return u"the load failed: "_qs + page->viewModel()->error();
    // One test covers both directions: a playable item without choosers fails, and so does a
    // series that has them.
    const bool choosers = hero->findChild<QWidget *>(u"detailChoosers"_qs) != nullptr;
    if (choosers != playable)
        return playable ? u"the choosers are missing"_qs : u"a series shows choosers"_qs;
    if (playable) {
        if (!page->mediaInfo())
            return u"no media information"_qs;
        if (!page->mediaInfo()->headerText().startsWith(u"MKV · "_qs))
            return u"the media information reads \"%1\""_qs.arg(page->mediaInfo()->headerText());
        // The label must match exactly, so this also shows that the right version was chosen by
        // default.
        if (page->controller().trackSelection().videoLabel != u"1080P"_qs)
            return u"the version reads \"%1\""_qs.arg(page->controller().trackSelection().videoLabel);
    } else if (page->viewModel()->seasons().size() != 2 || page->viewModel()->episodes().size() != 3) {
        return u"the series has %1 seasons and %2 episodes"_qs.arg(page->viewModel()->seasons().size())
            .arg(page->viewModel()->episodes().size());
    }
    return {};
}

} // namespace

QList<TourStep> desktopDetailTourSteps()
{
    QList<TourStep> steps;
    // A movie: hero over its blurred backdrop, the choosers, the actions and its media information.
    steps.append({u"detail-movie"_qs,
                  [](TourContext &ctx) { return openDetail(ctx, u"101"_qs, u"Movie"_qs); },
                  [](TourContext &ctx) { return missingDetail(ctx, u"Northern Lights"_qs, true); }});
    // The hero's choosers and its more menu, each opened by a click.
    for (const auto &[step, control] : {std::pair{u"detail-movie-version-menu"_qs, u"detailVideoChooser"_qs},
                                        std::pair{u"detail-movie-audio-menu"_qs, u"detailAudioChooser"_qs},
                                        std::pair{u"detail-movie-subtitle-menu"_qs, u"detailSubtitleChooser"_qs},
                                        std::pair{u"detail-movie-more-menu"_qs, u"detailMore"_qs}})
        steps.append(menuStep(step, [name = control](TourContext &ctx) -> QWidget * {
            // Looked up anew by object name whenever the lambda runs. The name is captured as a
            // copy, since the pairs live only as long as the loop.
            DesktopDetailPage *page = detailPage(ctx);
            return page && page->hero() ? page->hero()->findChild<QWidget *>(name) : nullptr;
        }));
    // The same movie scrolled to its media information: the header line and the cards.
    steps.append({u"detail-movie-media"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      DesktopWorkspace *w = ctx.visible<DesktopWorkspace>();
                      // The section on show may be another page; the cast then gives null, nothing
                      // is scrolled and the check reports it.
                      auto *page = w ? qobject_cast<DesktopDetailPage *>(w->sections()->view()) : nullptr;
                      if (page && page->mediaInfo())
                          page->verticalScrollBar()->setValue(page->mediaInfo()->y() - 16);
                      // Nothing is awaited above, so this statement is what makes the lambda a
                      // coroutine.
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      const QString missing = missingDetail(ctx, u"Northern Lights"_qs, true);
                      if (!missing.isEmpty())
                          return missing;
                      // No null checks are needed here: an empty result from missingDetail means
                      // that the workspace, the page and its media information exist.
                      DesktopDetailPage *page =
                          qobject_cast<DesktopDetailPage *>(ctx.visible<DesktopWorkspace>()->sections()->view());
                      // The scroll bar clamps what it is given, so the expected value is clamped
                      // the same way. With the section at y = 900 the target is 884, but if the
                      // bar ends at 700 the page rests at 700.
                      const int top = std::min(page->mediaInfo()->y() - 16, page->verticalScrollBar()->maximum());
                      if (page->verticalScrollBar()->value() != top)
                          return u"the page is not scrolled to its media information"_qs;
                      return {};
                  }});
    // A series: its hero without choosers.
    steps.append({u"detail-series"_qs,
                  [](TourContext &ctx) { return openDetail(ctx, u"201"_qs, u"Series"_qs); },
                  [](TourContext &ctx) { return missingDetail(ctx, u"Harbor Detectives"_qs, false); }});
    return steps;
}

} // namespace tavimo::tour
