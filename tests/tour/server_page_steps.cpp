// The server page's steps of the tour: the saved servers as a grid and as a list, the edit and
// import sheets, and the add sheet filled in with the demo server, which it then adds.
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "app/pages/server/add_server_sheet.h"
#include "app/pages/server/edit_server_sheet.h"
#include "app/pages/server/import_group_card.h"
#include "app/pages/server/server_page.h"
#include "app/pages/server/server_text_import_sheet.h"
#include "app/pages/server/server_tile.h"
#include "app/pages/server/sheet_field.h"
#include "state/app_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoroTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

using Field = AddServerController::Field;

// The saved servers in the first tab of the server page, found through its host. The host is
// looked for among the shown widgets, not the unobscured ones: an open sheet, and the pictures
// of its opening and closing, may lie over all of it, and the steps must reach the page then to
// close the sheet.
ServerPage *serverPage(TourContext &ctx)
{
    // The first tab is asked for only when its host is visible, and the cast gives null if that
    // tab holds something else; in both cases the search moves on to the next host. The page must
    // be visible as well, so a hidden first tab is not returned.
    for (QWidget *top : ctx.shownWindows())
        for (auto *home : top->findChildren<DesktopServerPage *>())
            if (auto *page = home->isVisible() ? qobject_cast<ServerPage *>(home->tabView(0)) : nullptr;
                page && page->isVisible())
                return page;
    return nullptr;
}

// Closes whatever sheet the page shows, as Escape would.
void closeSheet(TourContext &ctx)
{
    // Does nothing without a page or an open sheet. The sheet may take a while to go, so steps
    // that need the page free wait afterwards until openSheet() is null.
    if (ServerPage *page = serverPage(ctx))
        if (auto *sheet = qobject_cast<QDialog *>(page->openSheet()))
            sheet->reject();
}

// Shared check of the two layouts. The name is the object name of the container, "serverGrid" or
// "serverList", and the count has to match exactly, so a server too many is reported just like one
// too few.
QString gridOrList(TourContext &ctx, const QString &name, int tiles)
{
    ServerPage *page = serverPage(ctx);
    if (!page)
        return u"the server page is not shown"_qs;
    if (!page->findChild<QWidget *>(name))
        return u"the servers are not shown as "_qs + name;
    if (page->tiles().size() != tiles)
        return u"%1 servers are shown"_qs.arg(page->tiles().size());
    // Index 1 is the second server saved, the one with the wrong password; both callers pass 2 for
    // the count, so the test above keeps the index in range. The complaint needs both signs to be
    // absent: no "HTTP 401" on screen and no badge on the tile.
    if (!ctx.showsText(u"HTTP 401"_qs) && page->tiles()[1]->errorBadge() == nullptr)
        return u"the failed server shows no badge"_qs;
    return {};
}

} // namespace

// The six steps form a chain. The first saves two servers, the next four work on the page that
// shows them, and the last submits the add sheet that the fifth filled in. Leaving one out or
// moving it changes what the later ones find.
QList<TourStep> serverPageTourSteps()
{
    QList<TourStep> steps;

    // Two saved servers: a Plex login and the demo server with a wrong password, which is saved
    // with its failure; neither becomes active.
    steps.append({u"server-page-grid"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Selects the first tab, the one serverPage() searches.
                      if (auto *home = ctx.visible<DesktopServerPage>())
                          home->shell()->tabButton(0)->click();
                      const TourDemo &demo = ctx.demo();
                      // The Plex server is saved and awaited before the other one, which fixes the
                      // order of the tiles: it is the first tile, which the edit step
                      // right-clicks, and the failing server is the second.
                      auto plex = ctx.state().serverSessions().addPlexServer(u"https://plex.example:32400"_qs, u"家里的 Plex"_qs,
                                                            std::nullopt, u"客厅"_qs, u"tour-token"_qs);
                      co_await std::move(plex);
                      // The address and user name are the demo server's own and the password alone
                      // is wrong, so it is the login that fails and not the connection. Awaiting
                      // it lets the attempt finish before the check looks for its mark.
                      auto failing = ctx.state().serverSessions().addServer(u"Demo（密码错误）"_qs, demo.serverUrl, std::nullopt,
                                                           u"wrong"_qs, std::nullopt, u"备用账号"_qs, u"http"_qs,
                                                           demo.username);
                      co_await std::move(failing);
                  },
                  [](TourContext &ctx) { return gridOrList(ctx, u"serverGrid"_qs, 2); }});

    steps.append({u"server-page-list"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The button switches between the two layouts: this click turns the grid
                      // into the list, and the add step clicks it again to turn it back.
                      if (ServerPage *page = serverPage(ctx))
                          page->layoutButton()->click();
                      // Nothing is awaited here, but the lambda has to contain a coroutine keyword
                      // to be a coroutine and return a QCoro::Task.
                      co_return;
                  },
                  [](TourContext &ctx) { return gridOrList(ctx, u"serverList"_qs, 2); }});

    // A right click on the Plex server opens its edit sheet.
    steps.append({u"server-edit-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // first() must not be called on an empty list, hence the test of the tiles.
                      if (ServerPage *page = serverPage(ctx); page && !page->tiles().isEmpty()) {
                          // sendEvent() delivers the event before it returns and does not take
                          // ownership, so an event on the stack is enough. The point is in the
                          // tile's own coordinates, just inside its corner.
                          QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(8, 8));
                          QApplication::sendEvent(page->tiles().first(), &menu);
                      }
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      ServerPage *page = serverPage(ctx);
                      // The cast gives null for a different kind of sheet, so an add sheet left
                      // open would not pass for this one.
                      auto *sheet = page ? qobject_cast<EditServerSheet *>(page->openSheet()) : nullptr;
                      if (!sheet || !sheet->isVisible())
                          return u"the edit sheet is not shown"_qs;
                      // Both saved servers can be edited, so the sheet's class alone does not tell
                      // which was opened; the name does.
                      if (sheet->nameField()->edit()->text() != u"家里的 Plex")
                          return u"the edit sheet shows another server"_qs;
                      return {};
                  }});

    // The add sheet's bulk import leads to the text import; a share text is parsed there.
    steps.append({u"server-import-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // The edit sheet of the step before is still open. The wait below holds the
                      // add button's click back until that sheet is gone.
                      closeSheet(ctx);
                      // The waits below capture this pointer, so the page has to live until the
                      // step ends.
                      ServerPage *page = serverPage(ctx);
                      if (!page)
                          co_return;
                      // A click on a button that is off (while the app state loads) does nothing.
                      co_await waitFor([page] { return !page->openSheet() && page->addButton()->isEnabled(); });
                      page->addButton()->click();
                      // The bulk import button needs the same care as the add button: it has to be
                      // visible and enabled before a click counts.
                      co_await waitFor([page] {
                          auto *add = qobject_cast<AddServerSheet *>(page->openSheet());
                          return add && add->bulkImportButton()->isVisible() && add->bulkImportButton()->isEnabled();
                      });
                      if (auto *add = qobject_cast<AddServerSheet *>(page->openSheet()))
                          add->bulkImportButton()->click();
                      // The page then holds the import sheet in place of the add sheet, so the
                      // wait goes by the type of the open sheet and not merely by there being one.
                      co_await waitFor([page] { return qobject_cast<ServerTextImportSheet *>(page->openSheet()); });
                      auto *sheet = qobject_cast<ServerTextImportSheet *>(page->openSheet());
                      if (!sheet)
                          co_return;
                      // The sample mixes three labelled addresses with a heading, a download link
                      // and a password line. The check expects exactly two cards from it, so the
                      // text and that number have to be changed together.
                      sheet->input()->setPlainText(
                          u"【公益服】线路如下\n主线 https://emby.example.com:8920\n备用 http://203.0.113.7:8096\n"
                          "客户端下载 https://github.com/example/app\n用户密码：guest123\n"
                          "电信 https://ct.example.net/emby\n"_qs);
                      sheet->parseButton()->click();
                      // Parsing is taken to be done once the first card exists. If none comes, the
                      // check reports that 0 servers were parsed.
                      co_await waitFor([sheet] { return !sheet->cards().isEmpty(); });
                      // Opens the first card so that the picture shows its contents; first() again
                      // needs a list that is not empty.
                      if (!sheet->cards().isEmpty())
                          sheet->cards().first()->setExpanded(true);
                  },
                  [](TourContext &ctx) -> QString {
                      ServerPage *page = serverPage(ctx);
                      if (!page)
                          return u"the server page is not shown"_qs;
                      auto *sheet = qobject_cast<ServerTextImportSheet *>(page->openSheet());
                      // The message gives the class of the sheet that is open, or "none". That
                      // tells an add sheet whose bulk import was not followed apart from an import
                      // sheet that was closed.
                      if (!sheet || !sheet->isVisible())
                          return u"the import sheet is not shown (open: %1)"_qs.arg(
                              page->openSheet() ? QString::fromLatin1(page->openSheet()->metaObject()->className())
                                                : u"none"_qs);
                      if (sheet->cards().size() != 2)
                          return u"%1 servers were parsed"_qs.arg(sheet->cards().size());
                      return {};
                  }});

    // The add sheet with the demo server pasted in: protocol, port and name come from the
    // address, the site's name from the server's page.
    steps.append({u"server-add-sheet"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      closeSheet(ctx);
                      ServerPage *page = serverPage(ctx);
                      if (!page)
                          co_return;
                      // The import sheet must be gone before the add button is clicked.
                      co_await waitFor([page] { return !page->openSheet(); });
                      // Turns the list back into the grid; the click relies on the list step
                      // having run.
                      page->layoutButton()->click();
                      page->addButton()->click();
                      co_await waitFor([page] { return qobject_cast<AddServerSheet *>(page->openSheet()); });
                      auto *sheet = qobject_cast<AddServerSheet *>(page->openSheet());
                      if (!sheet)
                          co_return;
                      const TourDemo &demo = ctx.demo();
                      // Replaces whatever the field holds, since insert() overwrites the
                      // selection. A name already filled in from the address is therefore not left
                      // in front of the typed one. Giving each field the focus also takes it from
                      // the field before, as when a user goes through the form.
                      const auto type = [](QLineEdit *edit, const QString &text) {
                          edit->setFocus();
                          edit->selectAll();
                          edit->insert(text);
                      };
                      // The address goes in first because other fields are derived from it. The
                      // name is typed after it, so the demo server's own name replaces a derived
                      // one, and the last step compares against that name.
                      type(sheet->field(Field::Address)->edit(), demo.serverUrl + u"/emby"_qs);
                      type(sheet->field(Field::Name)->edit(), demo.serverName);
                      type(sheet->field(Field::Remark)->edit(), u"演示服务器"_qs);
                      type(sheet->field(Field::Account)->edit(), demo.username);
                      type(sheet->field(Field::Password)->edit(), demo.password);
                  },
                  [](TourContext &ctx) -> QString {
                      ServerPage *page = serverPage(ctx);
                      auto *sheet = page ? qobject_cast<AddServerSheet *>(page->openSheet()) : nullptr;
                      if (!sheet || !sheet->isVisible())
                          return u"the add sheet is not shown"_qs;
                      const AddServerController &c = *sheet->controller();
                      // Reads the controller and not the line edits, which shows that the typed
                      // text got through. No port is typed above, so a port that is not empty
                      // shows that the address was taken apart.
                      if (c.text(Field::Account) != ctx.demo().username || c.text(Field::Port).isEmpty())
                          return u"the add sheet is not filled in"_qs;
                      // Both tests are needed: before the first fetch starts, fetching() is false
                      // too, and only the missing key tells that state from a finished fetch.
                      if (c.fetching() || !c.lastFetchKey())
                          return u"the site's name is still being read"_qs;
                      return {};
                  }});

    // "连接并保存": the demo server is added, becomes active and its workspace shows.
    steps.append({u"workspace"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Submits the sheet that the step before left filled in; without one nothing
                      // is clicked and the check reports what is missing.
                      ServerPage *page = serverPage(ctx);
                      if (auto *sheet = page ? qobject_cast<AddServerSheet *>(page->openSheet()) : nullptr)
                          sheet->submitButton()->click();
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      // No active server usually means that adding it failed, so the state's own
                      // error text is added to the message.
                      const auto &active = ctx.state().activeServerInfo();
                      if (!active)
                          return u"no active server: "_qs + ctx.state().error();
                      // The name tells the new server from the one saved earlier with the same
                      // address, "Demo（密码错误）".
                      if (active->name != ctx.demo().serverName)
                          return u"the active server is \"%1\""_qs.arg(active->name);
                      if (!ctx.visible<DesktopWorkspace>())
                          return u"the workspace is not shown"_qs;
                      // The names are collected first so that the message can list what did load.
                      // With Movies alone it reads: the demo libraries are not loaded ("Movies").
                      QStringList libraries;
                      for (const LibraryInfo &l : ctx.state().libraries())
                          libraries.append(l.name);
                      if (!libraries.contains(u"Movies"_qs) || !libraries.contains(u"Shows"_qs))
                          return u"the demo libraries are not loaded (\"%1\")"_qs.arg(libraries.join(u", "));
                      // The home page is judged last, once the server, the workspace and the
                      // libraries are known to be there, so an earlier failure is not reported as
                      // a gap on the home page.
                      return missingDesktopHome(ctx);
                  }});
    return steps;
}

} // namespace tavimo::tour
