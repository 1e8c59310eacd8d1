#pragma once

#include <QWidget>

#include <array>

class QStackedLayout;

namespace tavimo {

class AppState;
class DesktopCinematicShell;

// The home of an active WebDAV server: tabs "WebDAV", "Local" and "Settings", all three made
// with the home.
class DesktopWebDavHomePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tabCount = 3;

    explicit DesktopWebDavHomePage(AppState &appState, QWidget *parent = nullptr);

    int selectedTab() const { return m_selectedTab; }
    QWidget *tabView(int index) const { return m_views.at(index); }
    DesktopCinematicShell *shell() const { return m_shell; }

    void selectTab(int index);
    void handleBackRequested();

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    AppState &m_appState;
    int m_selectedTab = 0;
    std::array<QWidget *, tabCount> m_views{};
    QStackedLayout *m_stack;
    DesktopCinematicShell *m_shell;
    bool m_focusTaken = false;
};

} // namespace tavimo
