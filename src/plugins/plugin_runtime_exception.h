#pragma once

#include "core/errors.h"

namespace tavimo {

// Every failure that a plugin runtime raises itself; what() is the message.
class PluginRuntimeException : public AppError
{
public:
    using AppError::AppError;
    // "PluginRuntimeException: " followed by the message, as owners show it and scripts receive it.
    QString toString() const;
};

} // namespace tavimo
