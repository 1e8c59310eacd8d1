#pragma once

#include "app/desktop_ui/desktop_tab_host_page.h"

namespace tavimo {

// The home of an active WebDAV server: tabs "WebDAV", "Local" and "Settings", all three made
// with the home.
class DesktopWebDavHomePage : public DesktopTabHostPage
{
    Q_OBJECT
public:
    explicit DesktopWebDavHomePage(AppState &appState, QWidget *parent = nullptr);
};

} // namespace tavimo
