#pragma once

#include "core/errors.h"

namespace tavimo {

// A failed WebDAV request or answer; the text is the message alone. status is the HTTP status
// when the failure is an unexpected answer, else 0.
class WebDavApiException : public ApiError
{
public:
    explicit WebDavApiException(QString message, int status = 0) : ApiError(std::move(message), status) {}
};

} // namespace tavimo
