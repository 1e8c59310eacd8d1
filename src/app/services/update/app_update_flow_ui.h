#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tavimo {

class UpdateProgressModel;

// Where the update flow shows its dialogs and snack bars: the application's root window. The
// flow holds it through a QPointer; once it is gone the flow shows nothing more.
class AppUpdateFlowUi : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // "检查更新": the release has no version the flow can read; true opens the release page.
    virtual QCoro::Task<bool> askOpenReleasePage() = 0;
    // "发现新版本": true for "下载并安装", false for "稍后" or any other way of closing it.
    virtual QCoro::Task<bool> confirmUpdate(QString current, QString latest, QString notes) = 0;
    // "正在更新": shown until closeProgress(); a click outside does not close it.
    virtual void showProgress(UpdateProgressModel *model) = 0;
    virtual bool isProgressShown() const = 0;
    virtual void closeProgress() = 0;
    // This platform cannot start the installer: says so; true opens the release page.
    virtual QCoro::Task<bool> offerReleasePage(QString message) = 0;
    virtual void showSnackBar(QString text) = 0;
};

} // namespace tavimo
