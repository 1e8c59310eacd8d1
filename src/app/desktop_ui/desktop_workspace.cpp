#include "app/desktop_ui/desktop_workspace.h"

#include "app/desktop_ui/desktop_tab_placeholder.h"

#include <QVBoxLayout>

namespace tavimo {

DesktopWorkspace::DesktopWorkspace(AppState &appState, QWidget *parent) : QWidget(parent), m_appState(appState)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopTabPlaceholder(u"Workspace"_qs));
}

} // namespace tavimo
