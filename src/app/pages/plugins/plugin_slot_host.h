#pragma once

#include "app/pages/plugins/plugin_slot_instances.h"
#include "app/pages/plugins/plugin_host_services.h"
#include "app/pages/plugins/plugin_shown_state.h"

#include <QJsonObject>
#include <QWidget>

class QVBoxLayout;

namespace tavimo {

class PluginHandlerSession;

// One slot contribution on screen: its own runtime, its schema drawn without scrolling and
// without web pages, presses sent to its event handler, the actions of both handlers run.
class PluginSlotHost : public QWidget
{
    Q_OBJECT
public:
    PluginSlotHost(PluginHostServices services, PluginSlotInstance instance, QJsonObject params,
                   QWidget *parent = nullptr);

    const QString &key() const { return m_key; }
    PluginHandlerSession *session() const { return m_session; }
    // Renders again when the map differs: keys and plain values compared, nested maps and lists
    // always counting as new, since pages build them afresh on every rebuild.
    void setParams(const QJsonObject &params);
    static bool sameParams(const QJsonObject &a, const QJsonObject &b);

private:
    void refresh();

    QString m_key;
    PluginHandlerSession *m_session;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    PluginShownState m_shown;
};

} // namespace tavimo
