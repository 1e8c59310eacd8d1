#pragma once

#include <QWidget>

#include <array>

class QStackedLayout;

namespace tavimo {

class AppState;
class DesktopCinematicShell;

// A home made of three tabs in the cinematic shell: it takes the keyboard focus when first shown,
// so that app-level back reaches it, and follows the app state's changes.
class DesktopTabHostPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tabCount = 3;

    int selectedTab() const { return m_selectedTab; }
    // The view in a tab's place: its page, or an empty placeholder while the page makes it later.
    QWidget *tabView(int index) const { return m_views.at(index); }
    DesktopCinematicShell *shell() const { return m_shell; }

    virtual void selectTab(int index);
    // The page's answer to app-level back: the first tab, or nothing on it.
    void handleBackRequested();

signals:
    void rebuilt();

protected:
    DesktopTabHostPage(AppState &appState, QWidget *parent);

    // Puts the subclass's shell in place over the page, then wires back, focus and the state's
    // changes, and shows the selected tab.
    void finishSetup(DesktopCinematicShell *shell);
    // Shows the selected tab and the state's status in the shell.
    void rebuild();
    // Makes what the selected tab needs before it shows; nothing by default.
    virtual void prepareViews() {}
    void showEvent(QShowEvent *event) override;

    AppState &m_appState;
    int m_selectedTab = 0;
    std::array<QWidget *, tabCount> m_views{};
    QStackedLayout *m_stack = nullptr;

private:
    DesktopCinematicShell *m_shell = nullptr;
    bool m_focusTaken = false;
};

} // namespace tavimo
