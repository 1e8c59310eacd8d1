#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "state/app_state.h"

#include <QAbstractButton>

namespace tavimo::tour {

namespace {

QCoro::Task<> stay(TourContext &)
{
    co_return;
}

// A tab of the server page, chosen by clicking it as a user would.
TourStep serverPageTab(const QString &name, int index)
{
    return {name,
            [index](TourContext &ctx) -> QCoro::Task<> {
                if (auto *page = ctx.visible<DesktopServerPage>())
                    page->shell()->tabButton(index)->click();
                co_return;
            },
            [index](TourContext &ctx) -> QString {
                auto *page = ctx.visible<DesktopServerPage>();
                if (!page)
                    return u"the server page is not shown"_qs;
                if (page->selectedTab() != index)
                    return u"tab %1 is not selected"_qs.arg(index);
                const QString label = desktopServerPageTabs().at(index).label;
                auto *view = qobject_cast<DesktopTabPlaceholder *>(page->tabView(index));
                if (!view || !view->isVisible() || view->objectName() != label)
                    return u"the %1 tab's view is not shown"_qs.arg(label);
                return {};
            }};
}

} // namespace

QList<TourStep> tourSteps()
{
    QList<TourStep> steps;

    // Before any server: the server page in its frame, with no active server in the chip.
    steps.append({u"server-page"_qs, stay, [](TourContext &ctx) -> QString {
                      auto *page = ctx.visible<DesktopServerPage>();
                      if (!page)
                          return u"the server page is not shown"_qs;
                      if (page->shell()->statusText() != noActiveServerText)
                          return u"the status chip reads \"%1\""_qs.arg(page->shell()->statusText());
                      return {};
                  }});
    steps.append(serverPageTab(u"server-page-local"_qs, 1));
    steps.append(serverPageTab(u"server-page-settings"_qs, 2));

    // The demo server, added through the state's own add operation; its libraries arrive.
    steps.append({u"workspace"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      const TourDemo &demo = ctx.demo();
                      const std::optional<QString> id = co_await ctx.state().addServer(
                          std::nullopt, demo.serverUrl, std::nullopt, demo.password, std::nullopt, std::nullopt,
                          u"http"_qs, demo.username, MediaServerType::Emby);
                      if (!id)
                          throw std::runtime_error("the demo server was not added");
                  },
                  [](TourContext &ctx) -> QString {
                      const auto &active = ctx.state().activeServerInfo();
                      if (!active)
                          return u"no active server: "_qs + ctx.state().error();
                      if (active->name != ctx.demo().serverName)
                          return u"the active server is \"%1\""_qs.arg(active->name);
                      if (!ctx.visible<DesktopWorkspace>())
                          return u"the workspace is not shown"_qs;
                      QStringList libraries;
                      for (const LibraryInfo &l : ctx.state().libraries())
                          libraries.append(l.name);
                      if (!libraries.contains(u"Movies"_qs) || !libraries.contains(u"Shows"_qs))
                          return u"the demo libraries are not loaded (\"%1\")"_qs.arg(libraries.join(u", "));
                      return {};
                  }});
    return steps;
}

} // namespace tavimo::tour
