/*
 * Supplies the tour steps for the rails of an episode's detail page and for the person page behind
 * a cast card. The first two steps share one action that opens the episode when needed and scrolls
 * to a named section, so either can run alone. The person step clicks a card on the page that is
 * already on show and so has to follow them. Each check returns an empty string on success and
 * otherwise a sentence naming what is missing.
 */
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/pages/detail/desktop_detail_page.h"
#include "app/desktop_ui/pages/detail/detail_rail_cards.h"
#include "app/desktop_ui/pages/person/desktop_person_header.h"
#include "app/desktop_ui/pages/person/desktop_person_page.h"
#include "app/desktop_ui/view_models/desktop_detail_view_model.h"
#include "app/desktop_ui/view_models/desktop_person_view_model.h"
#include "app/desktop_ui/workspace/desktop_section_switcher.h"
#include "app/desktop_ui/workspace/desktop_workspace_controller.h"
#include "app/tavimo_app.h"
#include "state/app_state.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDialog>
#include <QPointer>
#include <QScrollBar>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

// Brings the fixed episode on show with the named section near the top. The section name is the
// widget's object name; it is taken by value because it is still needed after the awaits.
QCoro::Task<> openEpisodeScrolledTo(TourContext &ctx, QString sectionName)
{
    // A sheet an earlier step left open would cover the page.
    QList<QPointer<QDialog>> open;
    // Dialogs are collected first and rejected afterwards, as closing one may destroy others. The
    // QPointers turn null for those, and the second loop passes over them.
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            open.append(dialog);
    for (const QPointer<QDialog> &dialog : open)
        if (dialog)
            dialog->reject();
    QCoro::Task<QPointer<DesktopWorkspace>> preparing = englishWorkspace(ctx);
    const QPointer<DesktopWorkspace> w = co_await std::move(preparing);
    if (!w)
        co_return;
    const auto &current = w->controller()->detailViewModel();
    // When the episode is already loaded it is not opened again, so the second step only scrolls
    // the page the first one left.
    if (!current || current->detail().id != u"201-2-2"_qs) {
        MediaItem item;
        item.id = u"201-2-2"_qs;
        item.type = u"Episode"_qs;
        w->controller()->openDetail(item);
    }
    // Flags alone do not suffice: the section widget itself must exist, or there would be nothing
    // to scroll to. A destroyed workspace ends the wait, and the null checks after it then skip
    // the scrolling.
    std::function<bool()> loaded = [w, &ctx, sectionName] {
        if (!w)
            return true;
        const auto &vm = w->controller()->detailViewModel();
        DesktopDetailPage *page = detailPage(ctx);
        return vm && !vm->loading() && !vm->episodesLoading() && !w->sections()->switching() && page
               && page->findChild<QWidget *>(sectionName);
    };
    QCoro::Task<> loading = waitFor(loaded);
    co_await std::move(loading);
    if (DesktopDetailPage *page = detailPage(ctx)) {
        // The section may be nested, so its position is mapped to the scrolled content widget
        // first. At y = 640 there the bar is set to 624, leaving 16 pixels above; near the end of
        // the page the bar stops at its maximum.
        if (QWidget *section = page->findChild<QWidget *>(sectionName))
            page->verticalScrollBar()->setValue(section->mapTo(page->widget(), QPoint(0, 0)).y() - 16);
    }
    QCoro::Task<> settling = QCoro::sleepFor(400ms); // the episode rail centres after its first frame
    co_await std::move(settling);
}

// The flag selects which half of the page is judged: cast and similar items need at least one card
// each, while the seasons rail needs exactly two.
QString missingRails(TourContext &ctx, bool castAndSimilar)
{
    DesktopDetailPage *page = detailPage(ctx);
    if (!page || !page->isVisible())
        return u"the detail page is not shown"_qs;
    if (castAndSimilar) {
        if (page->findChildren<DetailPersonCard *>().isEmpty())
            return u"no cast cards"_qs;
        if (page->findChildren<DetailSimilarCard *>().isEmpty())
            return u"no similar cards"_qs;
        return {};
    }
    if (page->findChildren<DetailSeasonCard *>().size() != 2)
        return u"the seasons rail does not show two seasons"_qs;
    // One card marked as current is enough; the loop stops at the first and does not compare which
    // episode it is.
    for (DetailEpisodeCard *card : page->findChildren<DetailEpisodeCard *>())
        if (card->isCurrent())
            return {};
    return u"no episode card is marked current"_qs;
}

} // namespace

QList<TourStep> detailRailsTourSteps()
{
    QList<TourStep> steps;
    // An episode: the seasons rail with its season marked, the episodes with the current one.
    steps.append({u"detail-episode-rails"_qs,
                  [](TourContext &ctx) { return openEpisodeScrolledTo(ctx, u"seasonsSection"_qs); },
                  [](TourContext &ctx) { return missingRails(ctx, false); }});
    // Further down: the cast, the similar items and the external links.
    steps.append({u"detail-cast-similar"_qs,
                  [](TourContext &ctx) { return openEpisodeScrolledTo(ctx, u"peopleSection"_qs); },
                  [](TourContext &ctx) { return missingRails(ctx, true); }});
    // A cast member opens the person page with portrait, biography and works.
    steps.append({u"person-page"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Without a page or cast nothing is clicked, and the check then reports that
                      // the person page is not shown.
                      if (DesktopDetailPage *page = detailPage(ctx)) {
                          const QList<DetailPersonCard *> cast = page->findChildren<DetailPersonCard *>();
                          if (!cast.isEmpty())
                              cast.first()->click();
                      }
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      DesktopPersonPage *person = ctx.visible<DesktopPersonPage>();
                      if (!person)
                          return u"the person page is not shown"_qs;
                      // Loading is tested before the header, so that a name not yet filled in is
                      // not reported as a wrong one.
                      if (person->viewModel()->loading())
                          return u"the person is loading"_qs;
                      // The action clicks the first cast card, so the demo episode has to list
                      // this person first.
                      if (person->header()->title() != u"Ada Brennan"_qs)
                          return u"the header reads \"%1\""_qs.arg(person->header()->title());
                      // Works are shown with the same card type as similar items on the detail
                      // page; searching below the person page keeps the two apart.
                      if (person->findChildren<DetailSimilarCard *>().isEmpty())
                          return u"no works"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
