#include "app/desktop_ui/desktop_shell.h"

#include "app/desktop_ui/desktop_server_page.h"
#include "app/desktop_ui/desktop_webdav_home_page.h"
#include "app/desktop_ui/desktop_workspace.h"
#include "state/app_state.h"

#include <QVBoxLayout>

#include <utility>

namespace tavimo {

DesktopShell::DesktopShell(AppState &appState, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_appState, &AppState::changed, this, &DesktopShell::rebuild);
    rebuild();
}

void DesktopShell::rebuild()
{
    // A home may change the state while it is being built (its first loads notify at once);
    // building another home from inside that would recurse without end, so it waits its turn.
    if (m_building) {
        m_rebuildPending = true;
        return;
    }
    const DesktopHomeChoice choice = chooseDesktopHome(m_appState.activeServerInfo());
    if (m_home && choice == m_choice)
        return;
    m_choice = choice;
    QWidget *next = nullptr;
    m_building = true;
    switch (choice.kind) {
    // Built in place, under the window's theme.
    case DesktopHomeKind::WebDavHome: next = new DesktopWebDavHomePage(m_appState, this); break;
    case DesktopHomeKind::Workspace: next = new DesktopWorkspace(m_appState, this); break;
    case DesktopHomeKind::ServerPage: next = new DesktopServerPage(m_appState, this); break;
    }
    m_building = false;
    next->setObjectName(choice.workspaceKey);
    // The old home goes with everything it built; later, as the change may come from inside it.
    if (m_home) {
        m_layout->removeWidget(m_home);
        m_home->hide();
        m_home->deleteLater();
    }
    m_home = next;
    m_layout->addWidget(m_home);
    if (std::exchange(m_rebuildPending, false))
        rebuild();
}

} // namespace tavimo
