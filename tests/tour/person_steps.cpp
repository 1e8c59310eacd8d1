// The person page in the tour: one actor of the demo library with their works, opened directly.
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/detail/detail_pages.h"
#include "app/pages/detail/detail_widgets.h"
#include "app/pages/detail/person_page.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "ui/navigator.h"

namespace tavimo::tour {

// Yields a single step that needs no page from earlier ones, as it returns to the first page and
// opens the person by id.
QList<TourStep> personTourSteps()
{
    QList<TourStep> steps;
    steps.append({u"detail-person"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      // The name is passed in along with the id, so seeing it on the page does not
                      // prove that the person's data arrived.
                      startGuarded(openPersonPage(navigator, ctx.state(), {u"904"_qs, std::nullopt, u"Ada Brennan"_qs, false}));
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<PersonPage>();
                      if (!page)
                          return u"the person page is not shown"_qs;
                      // Loading and errors come before the texts, so the message gives the cause
                      // and not just a text that is absent. The work's title below was not passed
                      // in and has to come from the page's data.
                      if (page->controller().loading())
                          return u"the person is loading"_qs;
                      if (page->controller().error())
                          return *page->controller().error();
                      for (const QString &text : {u"Ada Brennan"_qs, u"相关作品"_qs, u"Glass Harbor"_qs})
                          if (!ctx.showsText(text))
                              return u"\""_qs + text + u"\" is not shown"_qs;
                      // Counts visible pictures whose image has finished loading. Three is enough
                      // for the photo and two posters, but the count does not tell them apart: any
                      // three loaded pictures pass, while two loaded and one pending do not.
                      int loaded = 0;
                      for (DetailPicture *picture : page->findChildren<DetailPicture *>())
                          if (picture->isVisible() && picture->picture().state() == CoverPicture::State::Loaded)
                              ++loaded;
                      if (loaded < 3)
                          return u"the photo and the posters are not drawn"_qs;
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
