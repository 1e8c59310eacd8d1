/*
 * Connects the plugin views to the running application and words plugin failures for display. The
 * bundle it builds holds plain pointers to application objects plus a pushPage function that opens
 * a page over the calling view. Both ways of pushing await the navigator's own task, so a caller
 * that awaits them resumes when that task completes.
 */
#include "app/pages/plugins/plugin_host_services.h"

#include "core/user_failure_text.h"
#include "app/pages/plugins/plugin_web_view_node.h"
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_runtime_exception.h"
#include "state/app_state.h"
#include "app/desktop_url_launcher.h"
#include "ui/navigator.h"

#include <QPointer>

namespace tavimo {

PluginHostServices PluginHostServices::forApp(AppState &appState)
{
    // Static, so the address handed to the bundle and to the web view node stays valid after this
    // call returns.
    static DesktopUrlLauncher browser;
    PluginHostServices s;
    s.appState = &appState;
    s.manager = PluginManagerV1::instance();
    s.store = &appState.settingsStore();
    s.urlLauncher = &browser;
    PluginWebViewNode::setUrlLauncher(&browser);
    s.pushPage = [](QWidget *context, std::function<QWidget *()> build) -> QCoro::Task<> {
        Navigator *navigator = enclosingNavigator(context);
        if (!navigator)
            navigator = rootNavigatorKey().current;
        // Leaving before build() runs means no page widget is created without a navigator to take
        // it.
        if (!navigator)
            co_return;
        const PageRoute route = PageRoute::desktopPage(DesktopPageTransitionStyle::stack);
        auto pushing = navigator->open(build(), route);
        co_await std::move(pushing);
    };
    return s;
}

QCoro::Task<> PluginHostServices::pushOnEnclosingNavigator(QWidget *context, std::function<QWidget *()> build)
{
    QPointer<Navigator> navigator = enclosingNavigator(context);
    if (!navigator)
        co_return;
    auto pushing = navigator->open(build());
    co_await std::move(pushing);
}

QString pluginFailureText(const std::exception_ptr &failure)
{
    try {
        // Rethrowing is how the stored exception gets its type back for the handlers below; the
        // pointer must not be null, since rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const PluginRuntimeException &e) {
        return e.toString();
    } catch (const PluginInstallException &e) {
        // The text form stays; a system's reason framed in the message is worded.
        return PluginInstallException::textForm(shownFailureText(e, FailureLanguage::zh, u"plugins"));
    } catch (...) {
        return shownFailureText(std::current_exception(), FailureLanguage::zh, u"plugins");
    }
}

} // namespace tavimo
