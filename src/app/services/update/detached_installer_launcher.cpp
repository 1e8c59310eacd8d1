/*
 * Runs the supplied signature check and starts the installer as a process that outlives this
 * application. Failures are thrown. startInstaller() does not verify, so the caller must do that
 * first.
 */
#include "app/services/update/detached_installer_launcher.h"

#include <QFileInfo>
#include <QProcess>

namespace tavimo {

QCoro::Task<> DetachedInstallerLauncher::verifyInstallerSignature(QString path)
{
    // A launcher built without a check refuses each file instead of letting it pass.
    if (!m_check)
        throw AppError(QStringLiteral("The installer's signature was not verified: no signature check is available"));
    m_check(path);
    co_return;
}

QCoro::Task<> DetachedInstallerLauncher::startInstaller(QString path, QStringList arguments)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw AppError(u"Could not start the installer: " + process.errorString());
    co_return;
}

} // namespace tavimo
