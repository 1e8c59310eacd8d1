#pragma once

#include "app/desktop_ui/actions/desktop_server_actions.h"
#include "app/desktop_ui/models/desktop_ui_language.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

namespace tavimo {

class AppState;

// The modal dialogs of the sidebar's server actions and of the route managers. Each completes
// with none when cancelled or dismissed.
class DesktopServerActionDialogs
{
public:
    struct RouteDraft
    {
        QString name;
        QString url;
        QString remark;
    };

    // The standard dialogs of the server actions over the parent; the route action opens the
    // route manager of that server.
    static DesktopServerActions::Dialogs standard(QWidget *parent, AppState &appState, DesktopWorkspaceHooks hooks);

    static QCoro::Task<std::optional<QString>> editIcon(QWidget *parent, AppState &appState, QString initial);
    static QCoro::Task<std::optional<QString>> editRemark(QWidget *parent, DesktopUiLanguage language, QString initial);
    static QCoro::Task<std::optional<DesktopServerActions::Login>> editPassword(QWidget *parent,
                                                                                DesktopUiLanguage language, bool plex,
                                                                                QString username);
    // A Delete/Cancel confirmation.
    static QCoro::Task<std::optional<bool>> confirmDelete(QWidget *parent, DesktopUiLanguage language, QString title,
                                                          QString text);
    // A confirmation whose main button says what happens.
    static QCoro::Task<std::optional<bool>> confirm(QWidget *parent, DesktopUiLanguage language, QString title,
                                                    QString text, QString action);
    // The three route fields; with hints for the active server's add dialog.
    static QCoro::Task<std::optional<RouteDraft>> editRoute(QWidget *parent, DesktopUiLanguage language, QString title,
                                                            RouteDraft initial, bool withHints);
    static QCoro::Task<std::optional<QString>> editRouteRemark(QWidget *parent, DesktopUiLanguage language,
                                                               QString initial);

    // The dialog shown last by these functions and still open (tests answer it).
    static QDialog *openDialog();
};

} // namespace tavimo
