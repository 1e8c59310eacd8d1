#pragma once

#include "app/pages/webdav/webdav_browser_controller.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QStackedLayout;
class QToolButton;

namespace tavimo {

class AppBar;
class Navigator;
class PullToRefresh;

// Lists one folder of a WebDAV server; sub-folders stack as new pages, files play in the local
// player through the loopback proxy.
class WebDavBrowserPage : public QWidget
{
    Q_OBJECT
public:
    WebDavBrowserPage(AppState &appState, ServerProfile server, std::optional<QUrl> folder = {},
                      WebDavBrowserController::Options options = {}, QWidget *parent = nullptr);

    WebDavBrowserController &controller() { return *m_controller; }
    QListWidget *list() const { return m_list; }
    QLabel *messageLabel() const { return m_message; }
    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *leaveButton() const { return m_leave; }
    PullToRefresh *pullToRefresh() const { return m_pull; }
    QString title() const;
    // Opens the entry at this row of the list, as a tap does.
    void activateRow(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    Navigator *navigator() const;

    AppState &m_appState;
    WebDavBrowserController *m_controller;
    WebDavBrowserController::Options m_options;
    bool m_started = false;
    AppBar *m_bar = nullptr;
    QToolButton *m_leave = nullptr;
    QToolButton *m_refresh = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_message = nullptr;
    QListWidget *m_list = nullptr;
    PullToRefresh *m_pull = nullptr;
};

} // namespace tavimo
