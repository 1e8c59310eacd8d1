#pragma once

#include "core/errors.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tavimo {

// This platform cannot run the installers that releases carry.
class InstallerUnsupportedError : public StateError
{
public:
    using StateError::StateError;
};

// The platform layer of the update flow: checks a downloaded installer and starts it. The file
// lies in a folder only this user can write, and is checked and started from there.
class InstallerLauncher
{
public:
    virtual ~InstallerLauncher() = default;
    // False where no installer can run at all, so the flow can say so before downloading one.
    virtual bool canStartInstallers() const { return true; }
    // Why installers cannot run here; empty when they can.
    virtual QString unsupportedReason() const { return {}; }
    // Fails unless the file carries a valid signature of the product's publisher.
    virtual QCoro::Task<> verifyInstallerSignature(QString path) = 0;
    // Starts the file detached with an argument list, never through a command shell. Completes
    // once the process runs; an elevation the user declines is a failure.
    virtual QCoro::Task<> startInstaller(QString path, QStringList arguments) = 0;
};

} // namespace tavimo
