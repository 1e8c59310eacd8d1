#include "app/desktop_ui/desktop_server_page.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "app/desktop_ui/desktop_tab_placeholder.h"
#include "app/pages/local_playback/player_screen.h"
#include "app/pages/server/server_page.h"
#include "app/pages/settings/settings_page.h"
#include "state/app_state.h"

#include <QStackedLayout>

namespace tavimo {

namespace {
// The views of the tabs, made when their tab is first visited: the saved servers (without the
// local entry, which is a tab of its own here), the local playback screen and the settings.
QWidget *makeServerPageTab(AppState &appState, int index)
{
    if (index == 0)
        return new ServerPage(appState, false);
    if (index == 1)
        return new PlayerScreen(appState, false);
    if (index == 2)
        return new SettingsPage(appState);
    return new DesktopTabPlaceholder(desktopServerPageTabs().at(index).label);
}
} // namespace

DesktopServerPage::DesktopServerPage(AppState &appState, QWidget *parent) : DesktopTabHostPage(appState, parent)
{
    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The shell first: inside its window it draws its frame on the thread pool while the tab's
    // view is built.
    auto *shell = new DesktopCinematicShell(
        appState, desktopServerPageTabs(), m_selectedTab, [this](int index) { selectTab(index); }, body,
        desktopTabHostTitle.toString(), desktopTabHostStatusText(appState), DesktopIcon::ServerRack, this);
    for (int i = 0; i < tabCount; ++i) {
        m_views[i] = m_visitedTabs[i] ? makeServerPageTab(appState, i) : new QWidget;
        m_built[i] = m_visitedTabs[i];
        m_stack->addWidget(m_views[i]);
    }
    finishSetup(shell);
}

void DesktopServerPage::selectTab(int index)
{
    if (index == m_selectedTab)
        return;
    if (index >= 0 && index < tabCount)
        m_visitedTabs[index] = true;
    DesktopTabHostPage::selectTab(index);
}

void DesktopServerPage::prepareViews()
{
    for (int i = 0; i < tabCount; ++i) {
        if (!m_visitedTabs[i] || m_built[i])
            continue;
        QWidget *view = makeServerPageTab(m_appState, i);
        m_built[i] = true;
        m_stack->insertWidget(i, view);
        m_stack->removeWidget(m_views[i]);
        delete m_views[i];
        m_views[i] = view;
    }
}

} // namespace tavimo
