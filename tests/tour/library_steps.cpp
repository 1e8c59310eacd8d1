// The library pages in the tour: the library manager from the workspace's top bar, the movies
// library with a genre filter applied, and the WebDAV browser over a loopback listing.
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/pages/library/library_items_page.h"
#include "ui/components/reveal_box.h"
#include "app/pages/library/library_page.h"
#include "app/pages/webdav/webdav_browser_page.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "state/app_state.h"
#include "streams/relay/loopback_http_server.h"
#include "ui/desktop_page_route.h"
#include "ui/navigator.h"

#include <QCoroTimer>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

// Turns a task with a QVariant result into one without, for startGuarded, and drops the result.
// The task is taken by value, so the coroutine owns it for as long as it is suspended.
QCoro::Task<> pushAndForget(QCoro::Task<QVariant> pushing)
{
    co_await std::move(pushing);
}

// Returns a message for the first text that is not shown, in the order of the list, or an empty
// string when all are. The checks return it unchanged as their result.
QString missingTexts(TourContext &ctx, const QStringList &texts)
{
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"\""_qs + text + u"\" is not shown"_qs;
    return {};
}

// A folder of a WebDAV server, answered on loopback for the whole tour.
LoopbackHttpServer &davServer()
{
    // Created on the first call and kept until the process ends, so the address put into the
    // profile stays valid after the step that made it. The handler below answers without shared
    // state.
    static LoopbackHttpServer *server = [] {
        auto *s = new LoopbackHttpServer([](const LoopbackRequest &request, LoopbackResponse *response) {
            const QByteArray base = "/tour-dav/";
            // Builds one entry of the listing. A size of 0 leaves out the length and an empty type
            // leaves out the content type, so folders carry neither property.
            auto entry = [](const QByteArray &href, bool dir, qint64 size, const QByteArray &type) -> QByteArray {
                // The collection element is what marks an entry as a folder; a file gets an empty
                // resource type.
                QByteArray props = dir ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
                if (size > 0)
                    props += "<d:getcontentlength>" + QByteArray::number(size) + "</d:getcontentlength>";
                if (!type.isEmpty())
                    props += "<d:getcontenttype>" + type + "</d:getcontenttype>";
                props += "<d:getlastmodified>Tue, 12 Mar 2024 08:30:00 GMT</d:getlastmodified>";
                return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props
                       + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
            };
            // Browsing a folder uses PROPFIND, so other methods are refused with 405. The path is
            // not examined: a PROPFIND for a sub-folder gets the same listing as the base.
            if (request.method != "PROPFIND") {
                response->respond(405, {});
                return;
            }
            // The requested folder comes first as an entry of its own, as WebDAV servers list it.
            // The names are percent-encoded because an href is a URL. The sizes fall into
            // different units: 1073741824 bytes are 1 GiB, 1048576 * 734 are 734 MiB, 1536 are 1.5
            // KiB, and 820 stay below 1 KiB. The second episode has no content type, which covers
            // a file known only by its name.
            const QByteArray body =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">" + entry(base, true, 0, {})
                + entry(base + "Season%201/", true, 0, {}) + entry(base + "Extras/", true, 0, {})
                + entry(base + "Northern%20Lights%20E01.mkv", false, 1073741824, "video/x-matroska")
                + entry(base + "Northern%20Lights%20E02.mkv", false, 1048576 * 734, {})
                + entry(base + "cover.jpg", false, 1536, "image/jpeg")
                + entry(base + "notes.txt", false, 820, "text/plain") + "</d:multistatus>";
            // 207 is the Multi-Status reply that a PROPFIND listing comes with.
            response->respond(207, {{"Content-Type", "application/xml; charset=utf-8"}}, body);
        });
        // Called inside the initialiser, so it happens once and before the step asks for the base
        // URL.
        s->listen();
        return s;
    }();
    return *server;
}

} // namespace

// The first three steps form a chain: the manager opened by the first is where the second picks
// the library, and the sort menu belongs to the items page that the second leaves open. The WebDAV
// step starts over from the navigator's first page and can stand alone.
QList<TourStep> libraryTourSteps()
{
    QList<TourStep> steps;

    // The workspace's library button opens the library manager.
    steps.append({u"library-page"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      ctx.window().navigator()->popUntilFirst();
                      // After the pop the workspace may need some time to become the visible page,
                      // and its top bar can only be reached through it.
                      co_await waitFor([&] { return ctx.visible<DesktopWorkspace>() != nullptr; });
                      if (auto *workspace = ctx.visible<DesktopWorkspace>())
                          if (auto *button = workspace->topBar()->button(DesktopGlyph::videoCollection))
                              button->click();
                      // Waits for the page that the click opens, so the check does not run against
                      // the workspace.
                      co_await waitFor([&] { return ctx.visible<LibraryPage>() != nullptr; });
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<LibraryPage>();
                      if (!page)
                          return u"the library page is not shown"_qs;
                      if (page->entries().size() < 2)
                          return u"the demo libraries are not listed"_qs;
                      return missingTexts(ctx, {u"媒体库"_qs, u"Movies"_qs, u"Shows"_qs});
                  }});

    // The movies library with the drama genre chosen in the open filter panel.
    steps.append({u"library-items-filtered"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The library is found by name in the application state. Without the page or
                      // a match nothing is opened, and the check reports the missing items page.
                      if (auto *page = ctx.visible<LibraryPage>())
                          for (const LibraryInfo &library : ctx.state().libraries())
                              if (library.name == u"Movies")
                                  page->openLibrary(library);
                      // The first load has to be over and a tile present before the filter is
                      // touched; otherwise the end of that load could be mistaken for the end of
                      // the filtered one.
                      co_await waitFor([&] {
                          auto *items = ctx.visible<LibraryItemsPage>();
                          return items && !items->controller().loading() && !items->gridTiles().isEmpty();
                      });
                      if (auto *items = ctx.visible<LibraryItemsPage>()) {
                          LibraryItemsController &c = items->controller();
                          // Both calls below are toggles, so the current state is tested first: an
                          // open panel would be closed and a chosen genre dropped again.
                          if (!c.filterState().filterPanelVisible())
                              c.filterState().toggleFilterPanel();
                          if (!c.filterState().filters().selectedGenres.contains(u"Drama"_qs))
                              c.filterState().toggleGenre(u"Drama"_qs);
                          const LibraryFilterLists &lists = c.filterLists();
                          // Choosing a genre reloads the items, while the panel fills its genre
                          // and year lists separately. The three conditions make sure that none of
                          // these is still running when the page is checked.
                          co_await waitFor(
                              [&] { return !c.loading() && !lists.genresLoading() && !lists.yearsScanning(); });
                      }
                  },
                  [](TourContext &ctx) -> QString {
                      auto *items = ctx.visible<LibraryItemsPage>();
                      if (!items)
                          return u"the library items page is not shown"_qs;
                      if (items->controller().loading())
                          return u"the items are still loading"_qs;
                      if (items->gridTiles().isEmpty())
                          return u"no poster is shown"_qs;
                      // The panel's box opens with an animation that may outlast the loading;
                      // until it ends the panel does not have its final size.
                      if (items->filterPanelBox()->animating())
                          return u"the filter panel is still opening"_qs;
                      // The number in the filter label counts the active filters: Drama alone
                      // makes it 1.
                      return missingTexts(ctx, {u"筛选（1）"_qs, u"类型："_qs, u"Drama"_qs, u"Northern Lights"_qs});
                  }});

    // The items' sort menu, opened from its pill.
    steps.append(menuStep(u"library-items-sort-menu"_qs, [](TourContext &ctx) -> QWidget * {
        // The lookup runs when the step does, not when the list is built, because the items page
        // does not exist at that point.
        auto *items = ctx.visible<LibraryItemsPage>();
        return items ? items->findChild<QWidget *>(u"libraryItemsSortPill"_qs) : nullptr;
    }));

    // The WebDAV browser lists a folder: sub-folders first, then the files with their sizes.
    steps.append({u"webdav-browser"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      ServerProfile profile;
                      profile.id = u"tour-dav"_qs;
                      profile.name = u"Home NAS"_qs;
                      profile.serverType = MediaServerType::WebDav;
                      // The path starts with a slash, so resolving it replaces the path of the
                      // server's base URL and keeps its host and port. Asking for the URL also
                      // starts the server on first use.
                      profile.baseUrl = davServer().baseUrl().resolved(QUrl(u"/tour-dav/"_qs)).toString();
                      AppState *state = &ctx.state();
                      // The wrapped task is started and not awaited, so the action can go on to
                      // wait for the listing while the page stays open.
                      startGuarded(pushAndForget(navigator->open(
                          new WebDavBrowserPage(*state, profile),
                          PageRoute::desktopPage(DesktopPageTransitionStyle::push))));
                      co_await waitFor([&] {
                          auto *page = ctx.visible<WebDavBrowserPage>();
                          return page && !page->controller().loading();
                      });
                  },
                  [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<WebDavBrowserPage>();
                      if (!page)
                          return u"the WebDAV browser is not shown"_qs;
                      // A failed listing is reported with the controller's own error, before the
                      // missing texts that would follow from it.
                      if (page->controller().error())
                          return u"the listing failed: "_qs + *page->controller().error();
                      // The texts are the decoded names: Season%201/ in the listing has to appear
                      // as "Season 1", without the escape and the closing slash.
                      return missingTexts(ctx, {u"Home NAS"_qs, u"Season 1"_qs, u"文件夹"_qs,
                                                u"Northern Lights E01.mkv"_qs});
                  }});
    return steps;
}

} // namespace tavimo::tour
