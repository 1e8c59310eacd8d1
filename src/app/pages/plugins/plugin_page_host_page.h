#pragma once

#include "app/pages/plugins/plugin_host_services.h"
#include "app/pages/plugins/plugin_shown_state.h"
#include "plugins/installed_plugin_v1.h"
#include "plugins/plugin_manifest_v1.h"

#include <QJsonObject>
#include <QWidget>

class QVBoxLayout;

namespace tavimo {

class AppBar;
class PluginHandlerSession;

// A plugin's page: its own runtime while open, the title and schema from the page's render
// handler, drawn with scrolling and web page nodes. Disabling, uninstalling or updating the
// plugin while it is open ends the runtime and shows "插件已被禁用或卸载".
class PluginPageHostPage : public QWidget
{
    Q_OBJECT
public:
    PluginPageHostPage(PluginHostServices services, InstalledPluginV1 installed, PluginManifestV1 manifest,
                       PluginPageContributionV1 page, QJsonObject params, QWidget *parent = nullptr);

    PluginHandlerSession *session() const { return m_session; }
    QString shownTitle() const;
    AppBar *appBar() const { return m_appBar; }

private:
    void refresh();
    void refreshAvailability();

    PluginPageContributionV1 m_page;
    PluginHandlerSession *m_session;
    AppBar *m_appBar;
    QVBoxLayout *m_body;
    QWidget *m_content = nullptr;
    PluginShownState m_shown;
};

} // namespace tavimo
