#pragma once

#include "app/pages/plugins/plugin_host_services.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tavimo {

class AppBar;
class PluginRegistryServiceV1;
class PluginsPageController;
class PluginsPageDialogs;

// The page on which the user manages plugins: the installed list with a switch and the
// uninstall, update, open and reload buttons per plugin, installing from a URL and the market.
class PluginsPage : public QWidget
{
    Q_OBJECT
public:
    // The page asks its questions through the kit's dialogs over itself.
    PluginsPage(PluginHostServices services, PluginRegistryServiceV1 &registry, QWidget *parent = nullptr);

    PluginsPageController *controller() const { return m_controller; }
    PluginsPageDialogs *dialogs() const { return m_dialogs; }
    AppBar *appBar() const { return m_appBar; }
    // The card of an installed plugin, named "pluginCard:<id>".
    QWidget *card(const QString &id) const;

protected:
    // The cards take the colours of the place the page is shown in.
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QWidget *buildCard(int index);

    PluginsPageDialogs *m_dialogs;
    PluginsPageController *m_controller;
    AppBar *m_appBar;
    QStackedWidget *m_body;
    QLabel *m_message;
    QScrollArea *m_scroll;
    QWidget *m_listWidget = nullptr;
};

} // namespace tavimo
