#pragma once

#include <QWidget>

#include <array>

class QStackedLayout;

namespace tavimo {

class AppState;
class DesktopCinematicShell;

// The home shown when no server is usable for browsing: tabs "Servers", "Local" and
// "Settings". A tab's view is made the first time the tab is chosen and kept until the page
// goes.
class DesktopServerPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tabCount = 3;

    explicit DesktopServerPage(AppState &appState, QWidget *parent = nullptr);

    int selectedTab() const { return m_selectedTab; }
    const std::array<bool, tabCount> &visitedTabs() const { return m_visitedTabs; }
    // The view in a tab's place: its page, or an empty placeholder for a tab never visited.
    QWidget *tabView(int index) const { return m_views.at(index); }
    DesktopCinematicShell *shell() const { return m_shell; }

    void selectTab(int index);
    // The page's answer to app-level back: the first tab, or nothing on it.
    void handleBackRequested();

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    AppState &m_appState;
    int m_selectedTab = 0;
    std::array<bool, tabCount> m_visitedTabs{true, false, false};
    std::array<QWidget *, tabCount> m_views{};
    std::array<bool, tabCount> m_built{};
    QStackedLayout *m_stack;
    DesktopCinematicShell *m_shell;
    bool m_focusTaken = false;
};

} // namespace tavimo
