#pragma once

#include "app/desktop_ui/actions/desktop_route_manager_controller.h"
#include "app/desktop_ui/models/desktop_ui_language.h"
#include "ui/components/bottom_sheet.h"

#include <QCoroTask>
#include <QPointer>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tavimo {

// The route manager sheet: a header with add and refresh, the error line, then one row per
// route with its remark, the current route's check mark and, for a saved server, the remark
// and edit/delete buttons.
class DesktopRouteManagerSheet : public BottomSheet
{
    Q_OBJECT
public:
    DesktopRouteManagerSheet(AppState &appState, std::optional<QString> serverId, DesktopWorkspaceHooks hooks,
                             QWidget *parent);

    // Opens the manager of the server, or of the active one; completes when it closes.
    static QCoro::Task<> open(QWidget *parent, AppState &appState, std::optional<QString> serverId,
                              DesktopWorkspaceHooks hooks);

    DesktopRouteManagerController *controller() const { return m_controller; }
    // The row actions the view's buttons run.
    QCoro::Task<> chooseRoute(QString url);
    QCoro::Task<> addRoute();
    QCoro::Task<> editRouteRemark(QString url);
    QCoro::Task<> editCustomRoute(QString url);
    QCoro::Task<> deleteCustomRoute(QString url);

protected:
    // The desktop palette's surface, nearly opaque.
    QColor surfaceColor(const AppTheme &theme) const override;

private:
    void rebuild();
    DesktopUiLanguage language() const;
    std::optional<DesktopRouteManagerController::Row> rowOf(const QString &url) const;

    AppState &m_appState;
    DesktopRouteManagerController *m_controller;
    QLabel *m_title;
    QToolButton *m_add;
    QToolButton *m_refresh;
    QLabel *m_error;
    QLabel *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};

} // namespace tavimo
