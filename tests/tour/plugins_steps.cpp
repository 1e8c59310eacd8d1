// The plugins pages in the tour: the demo server's plugin installed, the plugins page opened from
// the settings, and the plugin's own page opened from its card.
#include "tour_context.h"
#include "tour_step.h"

#include "app/desktop_ui/desktop_workspace.h"
#include "app/desktop_ui/panels/desktop_top_bar.h"
#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_page_host_page.h"
#include "app/pages/plugins/plugins_page.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/settings/settings_row.h"
#include "app/tavimo_app.h"
#include "plugins/plugin_manager_v1.h"
#include "ui/navigator.h"

#include <QCoroTimer>
#include <QToolButton>

using namespace std::chrono_literals;

namespace tavimo::tour {

namespace {

// The demo server's URL is put in front of this path when the plugin is installed. The id and
// version in it turn up again in the first step's check, as "com.tavimo.demo.picks  ·  1.0.0", so
// a new plugin version has to be changed in both places.
constexpr QStringView demoPluginManifest = u"/plugin-source/plugins/com.tavimo.demo.picks/1.0.0/manifest.json";

// Returns a complaint about the first text that is not on screen, or an empty string when none is
// missing. The checks below return it as their own result, where empty means there is nothing to
// complain of.
QString missingTexts(TourContext &ctx, const QStringList &texts)
{
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"\""_qs + text + u"\" is not shown"_qs;
    return {};
}

} // namespace

// The two steps depend on their order: the second clicks a card on the page that the first leaves
// open. Each one pairs an action, which waits for its page to appear, with a check that names what
// is missing.
QList<TourStep> pluginsTourSteps()
{
    QList<TourStep> steps;

    steps.append({u"plugins-page"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      if (PluginManagerV1 *manager = PluginManagerV1::instance()) {
                          // An exception from the install is swallowed, so the action still goes
                          // on to the plugins page. If the plugin is not there as a result, the
                          // check reports its missing texts.
                          try {
                              auto installing = manager->installFromManifestUrl(ctx.demo().serverUrl + demoPluginManifest);
                              co_await std::move(installing);
                          } catch (...) {
                          }
                      }
                      ctx.window().navigator()->popUntilFirst();
                      co_await waitFor([&] { return ctx.visible<DesktopWorkspace>() != nullptr; });
                      // The workspace is looked up again after the wait and tested, so the gear is
                      // left alone if the workspace did not come back.
                      if (auto *workspace = ctx.visible<DesktopWorkspace>())
                          if (auto *gear = workspace->topBar()->button(DesktopGlyph::settings))
                              gear->click();
                      co_await waitFor([&] { return ctx.visible<SettingsPage>() != nullptr; });
                      if (auto *settings = ctx.visible<SettingsPage>())
                          if (SettingsRow *row = settings->row(u"插件"_qs))
                              emit row->clicked();
                      // The page is asked for anew on each poll, and its card only once there is a
                      // page.
                      co_await waitFor([&] {
                          auto *page = ctx.visible<PluginsPage>();
                          return page && page->card(u"com.tavimo.demo.picks"_qs);
                      });
                  },
                  [](TourContext &ctx) -> QString {
                      if (!ctx.visible<PluginsPage>())
                          return u"the plugins page is not shown"_qs;
                      return missingTexts(ctx, {u"片单助手"_qs, u"com.tavimo.demo.picks  ·  1.0.0"_qs,
                                                u"每日推荐与一键收藏"_qs});
                  }});

    steps.append({u"plugin-page"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      if (auto *page = ctx.visible<PluginsPage>())
                          if (QWidget *card = page->card(u"com.tavimo.demo.picks"_qs))
                              if (auto *open = card->findChild<QAbstractButton *>(u"button:打开"_qs))
                                  open->click();
                      // This waits for the session to stop loading, not for it to succeed. The
                      // check reads error() first, so a failed page is reported with its cause and
                      // not with the first text it lacks.
                      co_await waitFor([&] {
                          auto *host = ctx.visible<PluginPageHostPage>();
                          return host && !host->session()->loading();
                      });
                  },
                  [](TourContext &ctx) -> QString {
                      auto *host = ctx.visible<PluginPageHostPage>();
                      if (!host)
                          return u"the plugin page is not shown"_qs;
                      if (!host->session()->error().isEmpty())
                          return u"the plugin page shows an error: "_qs + host->session()->error();
                      return missingTexts(ctx, {u"今日推荐"_qs, u"北方之光"_qs, u"快捷操作"_qs});
                  }});
    return steps;
}

} // namespace tavimo::tour
