/*
 * Runs the shared part of a three-tab home. The subclass builds its stack and views, then calls
 * finishSetup, which places the shell and starts following the app state. Tab changes, back
 * requests and state changes all end in rebuild, which brings the stack, the shell's selection and
 * its status text in line with m_selectedTab.
 */
#include "app/desktop_ui/desktop_tab_host_page.h"

#include "app/desktop_ui/desktop_cinematic_shell.h"
#include "app/desktop_ui/desktop_tab_hosts.h"
#include "app/services/app_back_intent.h"
#include "state/app_state.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tavimo {

DesktopTabHostPage::DesktopTabHostPage(AppState &appState, QWidget *parent)
    : QWidget(parent), m_appState(appState)
{
}

void DesktopTabHostPage::finishSetup(DesktopCinematicShell *shell)
{
    m_shell = shell;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);

    // Takes the keyboard focus when first shown, so app-level back reaches this page; Tab and
    // arrow traversal pass it by.
    setFocusPolicy(Qt::ClickFocus);
    AppBackIntent::bind(this, [this] { handleBackRequested(); });
    connect(&m_appState, &AppState::changed, this, &DesktopTabHostPage::rebuild);
    // This first pass uses m_stack, so the subclass must have set it before calling finishSetup.
    rebuild();
}

void DesktopTabHostPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusTaken) {
        m_focusTaken = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void DesktopTabHostPage::selectTab(int index)
{
    m_selectedTab = index;
    rebuild();
}

void DesktopTabHostPage::handleBackRequested()
{
    if (m_selectedTab != 0)
        selectTab(0);
}

void DesktopTabHostPage::rebuild()
{
    // Runs before the index is set, because a subclass may replace a view in the stack here.
    prepareViews();
    if (m_selectedTab >= 0 && m_selectedTab < tabCount)
        m_stack->setCurrentIndex(m_selectedTab);
    m_shell->setSelectedIndex(m_selectedTab);
    m_shell->setStatusText(desktopTabHostStatusText(m_appState));
    emit rebuilt();
}

} // namespace tavimo
