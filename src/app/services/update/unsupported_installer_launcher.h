#pragma once

#include "app/services/update/installer_launcher.h"

namespace tavimo {

// This build's platform: releases carry Windows installers, which cannot run here. Both steps
// fail with InstallerUnsupportedError, and the flow offers the release page instead.
class UnsupportedInstallerLauncher final : public InstallerLauncher
{
public:
    static const QString message;
    bool canStartInstallers() const override { return false; }
    QString unsupportedReason() const override { return message; }
    QCoro::Task<> verifyInstallerSignature(QString path) override;
    QCoro::Task<> startInstaller(QString path, QStringList arguments) override;
};

} // namespace tavimo
