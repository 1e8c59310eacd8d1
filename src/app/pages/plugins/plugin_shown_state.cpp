/*
 * Decides whether a plugin session's visible state has changed, and builds the renderer that draws
 * its schema and sends events back to it.
 */
#include "app/pages/plugins/plugin_shown_state.h"

#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_schema_renderer.h"
#include "core/guarded_task.h"

#include <QPointer>

namespace tavimo {

bool PluginShownState::take(const PluginHandlerSession &session)
{
    const Phase phase = session.loading() ? Phase::Loading : !session.error().isEmpty() ? Phase::Error : Phase::Schema;
    // Only the value that the phase shows is compared, so a schema change during loading or an
    // error causes no rebuild. The first call always returns true.
    if (m_taken && phase == m_phase
        && (phase == Phase::Loading || (phase == Phase::Error && m_error == session.error())
            || (phase == Phase::Schema && m_schema == session.schema())))
        return false;
    m_taken = true;
    m_phase = phase;
    m_error = session.error();
    m_schema = session.schema();
    return true;
}

PluginSchemaRenderer *schemaRendererFor(PluginHandlerSession *session, bool scrollable, bool allowWebView,
                                        PluginSchemaRenderer *previous)
{
    // The renderer can outlive the session; the guard then turns a press into nothing.
    QPointer<PluginHandlerSession> guard = session;
    return new PluginSchemaRenderer(
        session->schema(),
        [guard](const QJsonObject &event) {
            if (guard)
                startGuarded(guard->onEvent(event));
        },
        scrollable, allowWebView, session->manifest().permissions.network.domains, previous);
}

} // namespace tavimo
