#pragma once

#include "app/services/update/installer_launcher.h"

#include <functional>

namespace tavimo {

// Starts an installer as a detached process with an argument list (no shell), after a
// signature check that the platform supplies.
class DetachedInstallerLauncher final : public InstallerLauncher
{
public:
    // Throws when the file's signature is not accepted.
    using SignatureCheck = std::function<void(const QString &path)>;
    explicit DetachedInstallerLauncher(SignatureCheck check) : m_check(std::move(check)) {}

    QCoro::Task<> verifyInstallerSignature(QString path) override;
    QCoro::Task<> startInstaller(QString path, QStringList arguments) override;

private:
    SignatureCheck m_check;
};

} // namespace tavimo
