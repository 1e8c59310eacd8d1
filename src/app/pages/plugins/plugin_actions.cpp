/*
 * Carries out a JSON list of plugin actions in order, on behalf of a widget that may be destroyed
 * while an action is still waiting. executePluginActionsV1 picks the branch by the action's type:
 * a toast goes to the snack bar, a link to the URL launcher, and a route to navigate, which
 * searches the installed plugins for a matching page and waits for the push to complete. The
 * widget is held through a QPointer and checked again before it is used. A malformed or throwing
 * action is passed over without stopping the list.
 */
#include "app/pages/plugins/plugin_actions.h"

#include "app/pages/plugins/plugin_page_host_page.h"
#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_target.h"
#include "server_api/services/url_launcher.h"
#include "ui/components/snack_bar.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace tavimo {

namespace {

constexpr QStringView pluginRoutePrefix = u"/plugin/";

void snack(const QPointer<QWidget> &context, const QString &text)
{
    if (context)
        SnackBar::show(context, text);
}

// The references point into the frame of executePluginActionsV1, which awaits this task and so
// keeps them alive. A caller that did not wait would leave them dangling.
QCoro::Task<> navigate(QPointer<QWidget> context, const PluginHostServices &services, const PluginManifestV1 &manifest,
                       const InstalledPluginV1 &installed, QJsonObject params, QString route)
{
    if (!route.startsWith(pluginRoutePrefix)) {
        snack(context, u"不支持的插件路由："_qs + route);
        co_return;
    }
    const PluginTarget target = currentPluginTarget();
    const QList<InstalledPluginV1> list = services.manager ? services.manager->listInstalled() : QList<InstalledPluginV1>();
    if (!context)
        co_return;
    // The calling plugin goes first, so its own page wins when another plugin declares the same
    // route. Its record in the list is skipped to avoid trying it twice.
    QList<InstalledPluginV1> candidates{installed};
    for (const InstalledPluginV1 &record : list)
        if (record.id != installed.id)
            candidates.append(record);
    for (const InstalledPluginV1 &candidate : candidates) {
        if (!candidate.enabled)
            continue;
        std::optional<PluginManifestV1> candidateManifest;
        if (candidate.id == installed.id && candidate.version == installed.version) {
            candidateManifest = manifest;
        } else {
            try {
                // Only records from the manager's list get here, so the manager is set.
                candidateManifest = services.manager->loadManifest(candidate);
            } catch (...) {
                // One plugin with an unreadable manifest must not keep the others from serving the
                // route.
                continue;
            }
        }
        for (const PluginPageContributionV1 &page : candidateManifest->contributions.pages) {
            if (page.route != route || !page.targets.contains(target))
                continue;
            if (!context || !services.pushPage)
                co_return;
            // Everything is captured by value, since the page may be built after the loop's locals
            // have changed or gone.
            std::function<QWidget *()> build = [services, candidate, m = *candidateManifest, page, params] {
                return new PluginPageHostPage(services, candidate, m, page, params);
            };
            auto pushing = services.pushPage(context, std::move(build));
            co_await std::move(pushing);
            // The first match ends the search, even if later plugins offer the same route.
            co_return;
        }
    }
    snack(context, u"找不到插件路由："_qs + route);
}

void openExternalUrl(const QPointer<QWidget> &context, const PluginHostServices &services, const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // The scheme was lowercased, so "HTTPS" passes too; "mailto" or text without a scheme ends in
    // the unsupported-link message.
    if (url.isValid() && !url.isRelative() && (scheme == u"http" || scheme == u"https")) {
        // A missing launcher counts as a failure to open and gets the same message.
        const bool opened = services.urlLauncher && services.urlLauncher->openUrl(url);
        if (!opened)
            snack(context, QStringLiteral("无法打开链接，请检查系统浏览器/网络设置"));
        return;
    }
    snack(context, u"不支持的外链："_qs + text);
}

} // namespace

QJsonObject readPluginObjectMap(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

// The arguments are taken by value so that they live in the coroutine frame across each
// suspension.
QCoro::Task<> executePluginActionsV1(QWidget *contextWidget, QJsonValue actions, PluginHostServices services,
                                     PluginManifestV1 manifest, InstalledPluginV1 installed)
{
    if (!actions.isArray())
        co_return;
    QPointer<QWidget> context = contextWidget;
    const QJsonArray list = actions.toArray();
    for (const QJsonValue &element : list) {
        // Checked on each round because the widget may have gone while a navigate action was
        // waiting.
        if (!context)
            co_return;
        if (!element.isObject())
            continue;
        const QJsonObject action = element.toObject();
        const QJsonValue typeValue = action.value(u"type");
        // Trimmed and lowercased, so " openUrl " matches; the names compared below must therefore
        // stay in lower case.
        const QString type = typeValue.isString() ? typeValue.toString().trimmed().toLower() : QString();
        // A missing or non-text value reads as empty, which the branches below take as nothing to
        // do.
        const auto text = [&](QStringView key) {
            const QJsonValue v = action.value(key);
            return v.isString() ? v.toString().trimmed() : QString();
        };
        try {
            if (type == u"toast") {
                const QString message = text(u"message");
                if (!message.isEmpty())
                    snack(context, message);
            } else if (type == u"navigate") {
                const QString route = text(u"route");
                if (!route.isEmpty()) {
                    // Built apart: GCC 12 may destroy temporaries of a co_await expression twice.
                    auto opening = navigate(context, services, manifest, installed,
                                            readPluginObjectMap(action.value(u"params")), route);
                    co_await std::move(opening);
                }
            } else if (type == u"openurl") {
                const QString url = text(u"url");
                if (!url.isEmpty())
                    openExternalUrl(context, services, url);
            }
        } catch (...) {
        }
    }
}

} // namespace tavimo
