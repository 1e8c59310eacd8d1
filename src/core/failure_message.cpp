#include "core/failure_message.h"

#include "core/errors.h"

namespace tavimo {

QString failureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &) {
        return describeException(std::current_exception());
    } catch (const std::exception &) {
        // Failures raised with a message, "Invalid GitHub API response." among them.
        return u"Exception: " + describeException(std::current_exception());
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

QString failureWhat(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace tavimo
