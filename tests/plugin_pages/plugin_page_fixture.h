/*
 * Gives plugin page tests a demo plugin installed the way a user's would be, plus the host
 * services that pages need. The fixture publishes a manifest and script on a loopback source, lets
 * the real manager install them from the URL, and hands out pointers to its own manager, store and
 * recording browser. Snack bars are observed separately through an application-wide event filter.
 */
#pragma once

#include "app/pages/plugins/plugin_host_services.h"
#include "core/settings_store.h"
#include "await.h"
#include "plugin_source.h"
#include "plugins/plugin_manager_v1.h"
#include "server_api/services/url_launcher.h"
#include "temp_app_dirs.h"
#include "ui/components/snack_bar.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <chrono>

namespace tavimo::test {

// Hands nothing to a browser; remembers what it was given.
class RecordingUrlLauncher final : public UrlLauncher
{
public:
    // The URL is recorded even when succeed is false, so a test can simulate a failed launch and
    // still see what was requested.
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return succeed;
    }
    QList<QUrl> opened;
    bool succeed = true;
};

inline QByteArray demoScript()
{
    QFile file(QStringLiteral(PLUGIN_PAGE_FIXTURES "/demo.js"));
    // A missing script aborts the whole run, since an empty one would only surface later as a
    // confusing plugin failure.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture demo.js is missing");
    return file.readAll();
}

inline QJsonObject slotEntry(const QString &id, const QString &slotId, int priority = 0,
                             const QString &render = QStringLiteral("render"))
{
    QJsonObject slot{{"id", id}, {"title", "Slot"}, {"slotId", slotId}, {"render", render}, {"onEvent", "onEvent"}};
    // Priority 0 leaves the field out of the manifest, so such a slot exercises the case where
    // none is declared.
    if (priority != 0)
        slot.insert("priority", priority);
    return slot;
}

inline QJsonObject pageEntry(const QString &id, const QString &route, const QJsonArray &targets = {"pc"})
{
    return {{"id", id}, {"title", QString(QString("Page ") + id)}, {"route", route}, {"targets", targets},
            {"render", "renderPage"}, {"onEvent", "onPageEvent"}};
}

// Installed plugins of a loopback source with their manager, and the services the views take.
struct PluginPageFixture
{
    // Order matters: the store and the manager build their paths from dirs, and the manager takes
    // the store. Destruction runs in reverse, so the directories go last.
    TempAppDirs dirs;
    SettingsStore store{dirs.configHome() + u"/settings.json"};
    PluginManagerV1 manager{store, dirs.dataHome() + u"/plugins_v1"};
    PluginSource source;
    RecordingUrlLauncher browser;

    // Publishes and installs a version of the demo plugin with these contributions.
    InstalledPluginV1 install(const QString &id, const QString &version, const QJsonArray &slotList,
                              const QJsonArray &pages = {}, const QString &name = QStringLiteral("Demo"),
                              bool alsoTv = false)
    {
        return await(manager.installFromManifestUrl(publish(id, version, slotList, pages, name, alsoTv)));
    }
    QString publish(const QString &id, const QString &version, const QJsonArray &slotList, const QJsonArray &pages = {},
                    const QString &name = QStringLiteral("Demo"), bool alsoTv = false)
    {
        // The callback captures the arguments by reference, so it has to run before publish
        // returns.
        return source.publish(id, version, {{"main.js", demoScript()}}, [&](QJsonObject &m) {
            m["name"] = name;
            if (alsoTv) {
                m["targets"] = QJsonArray{"pc", "tv"};
                // Both targets run the same script, whose name must match the file published
                // above.
                m["entry"] = QJsonObject{{"pc", QJsonObject{{"script", "main.js"}}}, {"tv", QJsonObject{{"script", "main.js"}}}};
            }
            m["contributions"] = QJsonObject{{"slots", slotList}, {"pages", pages}};
        });
    }

    // The result points into this fixture, which must therefore outlive every page or view that
    // receives it.
    PluginHostServices services()
    {
        PluginHostServices s;
        s.manager = &manager;
        s.store = &store;
        s.urlLauncher = &browser;
        s.runtimeOptions.script.timeBudget = std::chrono::milliseconds(2000);
        s.pushPage = &PluginHostServices::pushOnEnclosingNavigator;
        return s;
    }
};

// Every snack bar shown while it lives, in order.
class SnackRecorder : public QObject
{
public:
    // Needs an existing application object, both here and when the filter is removed.
    SnackRecorder() { qApp->installEventFilter(this); }
    ~SnackRecorder() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The text is read at the moment of showing: later changes go unnoticed, and a bar shown
        // twice is recorded twice.
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1StringView(SnackBar::objectName))
            if (auto *label = qobject_cast<QLabel *>(watched))
                texts.append(label->text());
        // Never consumes the event, so the widgets behave as if nobody were watching.
        return false;
    }
};

} // namespace tavimo::test
