/*
 * Stores the message as text and as UTF-8 for what().
 */
#include "core/errors.h"

namespace tavimo {

// Encodes the member, because the parameter has already been moved from.
AppError::AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

} // namespace tavimo
