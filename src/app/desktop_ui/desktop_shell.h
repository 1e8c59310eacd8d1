#pragma once

#include "app/desktop_ui/desktop_home_choice.h"

#include <QWidget>

class QVBoxLayout;

namespace tavimo {

class AppState;

// The application's home view: on every state change it chooses afresh between the WebDAV
// home, the server's workspace and the desktop server page, and replaces the home only when
// the choice (or the workspace's key) changed, so a home keeps its state across rebuilds.
class DesktopShell : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopShell(AppState &appState, QWidget *parent = nullptr);

    const DesktopHomeChoice &choice() const { return m_choice; }
    QWidget *home() const { return m_home; }

private:
    void rebuild();

    AppState &m_appState;
    QVBoxLayout *m_layout;
    DesktopHomeChoice m_choice;
    QWidget *m_home = nullptr;
    bool m_building = false;
    bool m_rebuildPending = false;
};

} // namespace tavimo
