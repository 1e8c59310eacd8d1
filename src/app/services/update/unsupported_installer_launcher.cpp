/*
 * Fails both installer steps with the same message that unsupportedReason() returns.
 */
#include "app/services/update/unsupported_installer_launcher.h"

namespace tavimo {

const QString UnsupportedInstallerLauncher::message =
    QStringLiteral("此平台无法启动安装程序：发布的安装程序仅适用于 Windows。请在发布页面下载适合此系统的版本。");

QCoro::Task<> UnsupportedInstallerLauncher::verifyInstallerSignature(QString)
{
    throw InstallerUnsupportedError(message);
    // Makes the function a coroutine, so the error surfaces when the task is awaited.
    co_return;
}

QCoro::Task<> UnsupportedInstallerLauncher::startInstaller(QString, QStringList)
{
    throw InstallerUnsupportedError(message);
    co_return;
}

} // namespace tavimo
