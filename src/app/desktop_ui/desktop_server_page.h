#pragma once

#include "app/desktop_ui/desktop_tab_host_page.h"

namespace tavimo {

// The home shown when no server is usable for browsing: tabs "Servers", "Local" and
// "Settings". A tab's view is made the first time the tab is chosen and kept until the page
// goes.
class DesktopServerPage : public DesktopTabHostPage
{
    Q_OBJECT
public:
    explicit DesktopServerPage(AppState &appState, QWidget *parent = nullptr);

    const std::array<bool, tabCount> &visitedTabs() const { return m_visitedTabs; }
    void selectTab(int index) override;

protected:
    void prepareViews() override;

private:
    std::array<bool, tabCount> m_visitedTabs{true, false, false};
    std::array<bool, tabCount> m_built{};
};

} // namespace tavimo
