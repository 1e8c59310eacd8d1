// The demo server's plugin in the slots of a movie's detail page: its action beside the hero's
// buttons, then its section below the details.
#include "tour_context.h"
#include "tour_step.h"

#include "app/pages/detail/detail_pages.h"
#include "app/pages/detail/show_detail_page.h"
#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_slot_area.h"
#include "app/pages/plugins/plugin_slot_host.h"
#include "app/tavimo_app.h"
#include "core/guarded_task.h"
#include "plugins/plugin_manager_v1.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>

namespace tavimo::tour {

namespace {

// Compared with the installed records, and also part of the manifest path below. The two must
// agree, or the installed plugin would not be recognised and another install would be attempted.
constexpr QStringView demoPluginId = u"com.tavimo.demo.picks";
constexpr QStringView demoPluginManifest = u"/plugin-source/plugins/com.tavimo.demo.picks/1.0.0/manifest.json";

// The demo plugin, installed by the plugins steps; installed and enabled here when it is not.
QCoro::Task<> ensureDemoPlugin(TourContext &ctx)
{
    PluginManagerV1 *manager = PluginManagerV1::instance();
    // Without a manager nothing can be installed; the step goes on and its check reports the slot.
    if (!manager)
        co_return;
    for (const InstalledPluginV1 &record : manager->listInstalled())
        if (record.id == demoPluginId) {
            if (!record.enabled)
                manager->setEnabled(record.id, true);
            co_return;
        }
    // A failed install is swallowed so that the step still opens the page, where the check then
    // describes what the slot lacks.
    try {
        // The path starts with a slash and is joined as it is, so the server's address must not
        // end in one.
        auto installing = manager->installFromManifestUrl(ctx.demo().serverUrl + demoPluginManifest);
        co_await std::move(installing);
    } catch (...) {
    }
}

// Sheets left open by earlier steps would cover the page.
void closeDialogs()
{
    // Goes through all widgets and not just the top-level windows; the visibility test skips
    // dialogs that exist but are already closed.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
}

// What is missing for the slot to count as filled.
QString slotMissing(ShowDetailPage *page, const QString &slotId)
{
    // Slot areas are found by object name, and more than one can carry the same id; the last one
    // found is the one judged.
    const QList<PluginSlotArea *> areas = page->findChildren<PluginSlotArea *>(slotId);
    PluginSlotArea *area = areas.isEmpty() ? nullptr : areas.last();
    if (!area || !area->isVisible())
        return slotId + u" is empty"_qs;
    // Each host must have finished loading without an error, and the first that has not decides
    // the message. An area with no hosts passes this loop, which leaves it to the texts in
    // pageMissing.
    for (PluginSlotHost *host : area->hosts()) {
        if (host->session()->loading())
            return slotId + u" is loading"_qs;
        if (!host->session()->error().isEmpty())
            return slotId + u" shows an error: "_qs + host->session()->error();
    }
    return {};
}

// Goes from the page to its loading state, the slot and then the texts, so the answer names the
// earliest obstacle.
QString pageMissing(TourContext &ctx, const QString &slotId, const QStringList &texts)
{
    auto *page = ctx.visible<ShowDetailPage>();
    if (!page)
        return u"the movie's page is not shown"_qs;
    if (page->controller().state().loading)
        return u"the movie is loading"_qs;
    if (QString missing = slotMissing(page, slotId); !missing.isEmpty())
        return missing;
    for (const QString &text : texts)
        if (!ctx.showsText(text))
            return u"\""_qs + text + u"\" is not shown"_qs;
    return {};
}

} // namespace

QList<TourStep> pluginSlotTourSteps()
{
    QList<TourStep> steps;
    steps.append({u"detail-plugin-hero-action"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      closeDialogs();
                      // Awaited so that the plugin is installed and enabled, or the attempt has
                      // ended, before the page with its slots is opened.
                      co_await ensureDemoPlugin(ctx);
                      Navigator *navigator = ctx.window().navigator();
                      navigator->popUntilFirst();
                      startGuarded(openShowDetailPage(navigator, ctx.state(), {u"101"_qs, QString(), std::nullopt, false}));
                  },
                  [](TourContext &ctx) -> QString {
                      return pageMissing(ctx, u"detail.hero.actions"_qs, {u"播放"_qs, u"加入片单"_qs});
                  }});
    // The same page scrolled down to the section the plugin adds below the details.
    steps.append({u"detail-plugin-section"_qs,
                  [](TourContext &ctx) -> QCoro::Task<> {
                      // Needs the page from the step before. If the page, the scroll area or the
                      // slot is absent, nothing is scrolled and the check reports the gap.
                      if (auto *page = ctx.visible<ShowDetailPage>()) {
                          auto *scroll = page->findChild<QScrollArea *>(u"detailScroll"_qs);
                          QWidget *bottom = page->findChild<PluginSlotArea *>(u"detail.sections.bottom"_qs);
                          // Puts the top of the section in the middle of the viewport. With the
                          // section 1800 pixels down and a viewport 900 high the value is 1800 -
                          // 450 = 1350; the scroll bar clamps results outside its range. mapTo
                          // requires the scrolled widget to be an ancestor of the section.
                          if (scroll && bottom && scroll->widget())
                              scroll->verticalScrollBar()->setValue(
                                  bottom->mapTo(scroll->widget(), QPoint(0, 0)).y() - scroll->viewport()->height() / 2);
                      }
                      co_return;
                  },
                  [](TourContext &ctx) -> QString {
                      return pageMissing(ctx, u"detail.sections.bottom"_qs, {u"片单助手"_qs});
                  }});
    return steps;
}

} // namespace tavimo::tour
