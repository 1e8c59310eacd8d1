#pragma once

#include "app/services/update/app_update_flow_ui.h"

#include <QPointer>
#include <QWidget>

namespace tavimo {

class UpdateProgressDialog;

// The update flow's dialogs as widgets over the application's root window, and its snack bar.
class AppUpdateDialogs : public AppUpdateFlowUi
{
    Q_OBJECT
public:
    explicit AppUpdateDialogs(QWidget *window);

    QCoro::Task<bool> askOpenReleasePage() override;
    QCoro::Task<bool> confirmUpdate(QString current, QString latest, QString notes) override;
    void showProgress(UpdateProgressModel *model) override;
    bool isProgressShown() const override;
    void closeProgress() override;
    QCoro::Task<bool> offerReleasePage(QString message) override;
    // Shown for 4 s at the bottom of the window; also announced for a kit snack-bar host.
    void showSnackBar(QString text) override;

    // The confirmation's first line.
    static QString versionLine(const QString &current, const QString &latest);

signals:
    void snackBarShown(const QString &text);

private:
    QCoro::Task<bool> ask(QDialog *dialog);

    QPointer<QWidget> m_window;
    QPointer<UpdateProgressDialog> m_progress;
};

} // namespace tavimo
