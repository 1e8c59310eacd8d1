/*
 * Opens libmpv at run time and fills a table of function pointers, one resolve call per function.
 * load does the work and throws on the first problem; instance runs it once per process and keeps
 * either the table or the failure text. loadInBackground calls instance on a pool thread and
 * carries a failure back to the awaiting coroutine as text.
 */
#include "player/mpv_library.h"

#include "core/errors.h"

#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <atomic>
#include <variant>

namespace tavimo {

namespace {

constexpr QStringView loadFailure = u"libmpv could not be loaded: ";

// The slot's own type decides the cast, so a name must be paired with the field declared from the
// same libmpv function; the compiler cannot notice a mix-up.
template<typename Function>
void resolve(QLibrary &library, const char *name, Function &slot)
{
    slot = reinterpret_cast<Function>(library.resolve(name));
    // QLibrary gives no reason for a missing symbol.
    if (!slot)
        throw AppError(loadFailure + library.fileName() + u" has no function " + QLatin1StringView(name));
}

// Set by instance only after a successful load. The release store pairs with the acquire load in
// loadInBackground, so a thread that sees true also sees the finished table.
std::atomic<bool> loadedOnce{false};

} // namespace

MpvLibrary MpvLibrary::load(const QString &libraryName)
{
    QLibrary library(libraryName);
    // The resolved pointers are used until the process ends.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        throw AppError(loadFailure + library.errorString());

    MpvLibrary mpv;
    // The version comes first, so a library that is too old is reported by its version and not by
    // whichever function it happens to lack.
    resolve(library, "mpv_client_api_version", mpv.client_api_version);
    // The major number is in the upper bits and the minor in the low 16: 131075 is 2 x 65536 + 3,
    // so 2.3, which passes; 65645 is 1.109, which is refused.
    const unsigned long version = mpv.client_api_version();
    if (version >> 16 < minimumApiMajor)
        throw AppError(loadFailure + libraryName + u" has client API " + QString::number(version >> 16) + u'.' +
                       QString::number(version & 0xffff) + u", " + QString::number(minimumApiMajor) +
                       u".0 or newer is needed");
    resolve(library, "mpv_error_string", mpv.error_string);
    resolve(library, "mpv_free", mpv.free);
    resolve(library, "mpv_create", mpv.create);
    resolve(library, "mpv_initialize", mpv.initialize);
    resolve(library, "mpv_terminate_destroy", mpv.terminate_destroy);
    resolve(library, "mpv_set_option_string", mpv.set_option_string);
    resolve(library, "mpv_command", mpv.command);
    resolve(library, "mpv_command_node", mpv.command_node);
    resolve(library, "mpv_command_async", mpv.command_async);
    resolve(library, "mpv_free_node_contents", mpv.free_node_contents);
    resolve(library, "mpv_set_property", mpv.set_property);
    resolve(library, "mpv_set_property_string", mpv.set_property_string);
    resolve(library, "mpv_get_property", mpv.get_property);
    resolve(library, "mpv_get_property_string", mpv.get_property_string);
    resolve(library, "mpv_observe_property", mpv.observe_property);
    resolve(library, "mpv_request_log_messages", mpv.request_log_messages);
    resolve(library, "mpv_hook_add", mpv.hook_add);
    resolve(library, "mpv_hook_continue", mpv.hook_continue);
    resolve(library, "mpv_wait_event", mpv.wait_event);
    resolve(library, "mpv_set_wakeup_callback", mpv.set_wakeup_callback);
    resolve(library, "mpv_render_context_create", mpv.render_context_create);
    resolve(library, "mpv_render_context_set_update_callback", mpv.render_context_set_update_callback);
    resolve(library, "mpv_render_context_update", mpv.render_context_update);
    resolve(library, "mpv_render_context_render", mpv.render_context_render);
    resolve(library, "mpv_render_context_free", mpv.render_context_free);
    // QLibrary leaves the library loaded when it goes out of scope; the pointers stay valid.
    return mpv;
}

const MpvLibrary &MpvLibrary::instance()
{
    // Loading again after a failure would only repeat the same failure.
    static const std::variant<MpvLibrary, QString> loaded = []() -> std::variant<MpvLibrary, QString> {
        // The exception is turned into a stored value because one that escaped the initialiser
        // would leave the static unset, and the next call would load again.
        try {
            return load(QString(fileName));
        } catch (const AppError &e) {
            return e.message();
        }
    }();
    if (const QString *failure = std::get_if<QString>(&loaded))
        throw AppError(*failure);
    loadedOnce.store(true, std::memory_order_release);
    return std::get<MpvLibrary>(loaded);
}

QCoro::Task<> MpvLibrary::loadInBackground()
{
    // Once loaded, a playback start does not hop to a worker and back.
    if (loadedOnce.load(std::memory_order_acquire))
        co_return;
    // Failures raised by load begin with the loadFailure text, so an empty result can stand for
    // success.
    QFuture<QString> loading = QtConcurrent::run([]() -> QString {
        try {
            instance();
            return QString();
        } catch (const AppError &e) {
            return e.message();
        }
    });
    const QString failure = co_await loading;
    if (!failure.isEmpty())
        throw AppError(failure);
}

} // namespace tavimo
