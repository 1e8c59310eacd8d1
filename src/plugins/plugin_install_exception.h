#pragma once

#include "core/errors.h"

namespace tavimo {

// Every refused plugin installation, manifest, blocked list or registry; what() is the message.
class PluginInstallException : public AppError
{
public:
    using AppError::AppError;
    // "PluginInstallException: " followed by the message, as the plugins page shows it.
    QString toString() const { return textForm(message()); }
    static QString textForm(const QString &message);
};

} // namespace tavimo
