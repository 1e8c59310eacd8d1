#pragma once

#include <QCoroTask>
#include <QLatin1StringView>
#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>

namespace tavimo {

// The libmpv functions this program calls, resolved from the shared library at run time.
// Linking libmpv would map it and its ~200 dependencies (codecs, GL, audio) before main, which
// dominated start-up; the app loads it on a worker once its first frame is painted, and the
// player waits for that load on first use.
class MpvLibrary
{
public:
    static constexpr QLatin1StringView fileName{"libmpv.so.2"};
    // Oldest client API major version whose functions match the headers built against.
    static constexpr unsigned long minimumApiMajor = 2;

    // The process-wide library, loaded by the first call from any thread. Throws AppError
    // "libmpv could not be loaded: <reason>" when that failed; later calls fail the same way.
    static const MpvLibrary &instance();
    // Loads instance() on a worker thread; completes when it is usable and throws as it does.
    static QCoro::Task<> loadInBackground();
    // Loads the library with this file name (or path) and resolves every function; throws as
    // instance() does. The library stays loaded for the life of the process.
    static MpvLibrary load(const QString &libraryName);

    decltype(&::mpv_client_api_version) client_api_version = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_node) command_node = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_free_node_contents) free_node_contents = nullptr;
    decltype(&::mpv_set_property) set_property = nullptr;
    decltype(&::mpv_set_property_string) set_property_string = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    decltype(&::mpv_get_property_string) get_property_string = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&::mpv_hook_add) hook_add = nullptr;
    decltype(&::mpv_hook_continue) hook_continue = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_render_context_create) render_context_create = nullptr;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&::mpv_render_context_update) render_context_update = nullptr;
    decltype(&::mpv_render_context_render) render_context_render = nullptr;
    decltype(&::mpv_render_context_free) render_context_free = nullptr;

private:
    MpvLibrary() = default;
};

} // namespace tavimo
