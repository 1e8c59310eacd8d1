#pragma once

#include <QJsonValue>
#include <QString>

namespace tavimo {

class PluginHandlerSession;
class PluginSchemaRenderer;

// What a host shows of a plugin's session: the loading mark, its error or its schema. The host
// builds its content again only when that changed.
class PluginShownState
{
public:
    enum class Phase { Loading, Error, Schema };

    // Takes the session's state; false when it is the one already shown.
    bool take(const PluginHandlerSession &session);
    Phase phase() const { return m_phase; }

private:
    bool m_taken = false;
    Phase m_phase = Phase::Loading;
    QString m_error;
    QJsonValue m_schema;
};

// The session's schema drawn, its presses sent to the session's event handler while the
// session stands; `previous` hands its web views on.
PluginSchemaRenderer *schemaRendererFor(PluginHandlerSession *session, bool scrollable, bool allowWebView,
                                        PluginSchemaRenderer *previous = nullptr);

} // namespace tavimo
