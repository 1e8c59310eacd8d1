#pragma once

#include "app/pages/server/server_page_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QScrollArea;
class QButtonGroup;
class QToolButton;
class QVBoxLayout;

namespace tavimo {

class AddServerSheet;
class ServerPageTvActions;
class ServerTile;

// The saved servers as cards or rows under a header with the layout switch, the theme and the
// add button. Rebuilt from the application state on every notification.
class ServerPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxTileWidth = 180;
    static constexpr double tileAspect = 1.2;
    static constexpr int bulkImportDelayMs = 120;

    ServerPage(ServerPageServices services, bool showLocalEntry, QWidget *parent = nullptr);
    ServerPage(AppState &appState, bool showLocalEntry, QWidget *parent = nullptr);

    ServerPageController *controller() const { return m_controller; }
    QToolButton *layoutButton() const { return m_layoutButton; }
    QToolButton *themeButton() const { return m_themeButton; }
    QToolButton *addButton() const { return m_addButton; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *localEntry() const { return m_localEntry; }
    QList<ServerTile *> tiles() const { return m_tiles; }
    ServerTile *tileFor(const QString &serverId) const;
    // The sheet this page opened and still shows, if any.
    QWidget *openSheet() const { return m_openSheet; }

    QCoro::Task<> showAddServerSheet();
    QCoro::Task<> showEditServerSheet(QString serverId);
    QCoro::Task<> showBulkImportSheet();

    // TV layout: the two layout segments in place of the layout button, and the server menu.
    bool tvMode() const { return m_tvActions != nullptr; }
    ServerPageTvActions *tvActions() const { return m_tvActions; }
    QToolButton *gridSegment() const { return m_gridSegment; }
    QToolButton *listSegment() const { return m_listSegment; }
    QCoro::Task<> showTvServerMenu(QString serverId);

signals:
    void rebuilt();
    void sheetOpened(QWidget *sheet);

private:
    void build();
    void rebuild();
    // The local playback entry: the local playback screen in its desktop layout, pushed on the
    // navigator that holds this page.
    void openLocalPlayer();

    ServerPageController *m_controller;
    bool m_showLocalEntry;
    QToolButton *m_layoutButton;
    QToolButton *m_themeButton;
    QToolButton *m_addButton;
    QProgressBar *m_progress;
    QScrollArea *m_scroll;
    QVBoxLayout *m_content;
    QWidget *m_localEntry = nullptr;
    QWidget *m_servers = nullptr;
    QLabel *m_empty;
    QList<ServerTile *> m_tiles;
    QPointer<QWidget> m_openSheet;
    ServerPageTvActions *m_tvActions = nullptr;
    QToolButton *m_gridSegment = nullptr;
    QToolButton *m_listSegment = nullptr;
};

} // namespace tavimo
