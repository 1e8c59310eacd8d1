/*
 * Turns a stored exception into text by rethrowing it and letting the catch clauses sort it by
 * type.
 */
#include "core/failure_message.h"

#include "core/errors.h"

namespace tavimo {

QString failureText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString failureText(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined, so "nothing failed" is answered first.
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString failureMessage(std::exception_ptr error)
{
    try {
        // NetworkError derives from std::exception, so its clause has to come first or the prefix
        // would be added to it too.
        std::rethrow_exception(error);
    } catch (const NetworkError &e) {
        return failureText(e);
    } catch (const std::exception &e) {
        // Failures raised with a message, "Invalid GitHub API response." among them.
        return u"Exception: " + failureText(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

} // namespace tavimo
