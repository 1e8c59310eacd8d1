#pragma once

#include <QWidget>

namespace tavimo {

class AppState;

// The per-server workspace where an Emby-like server's media are browsed. The desktop shell
// makes a new one for each server; until its sections are built it shows its name.
class DesktopWorkspace : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopWorkspace(AppState &appState, QWidget *parent = nullptr);

private:
    AppState &m_appState;
};

} // namespace tavimo
