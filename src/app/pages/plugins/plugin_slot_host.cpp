/*
 * Shows one slot contribution as a widget with a single content child, swapped whenever the
 * session's shown state moves on. The session gets the contribution's render and event handlers,
 * and its changed signal drives refresh(), which picks a loading bar, an error label or the
 * rendered schema. New params are stored in the session before another render starts.
 */
#include "app/pages/plugins/plugin_slot_host.h"

#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_schema_renderer.h"
#include "app/pages/plugins/plugin_shown_state.h"
#include "core/guarded_task.h"
#include "ui/color/color_scheme.h"
#include "ui/theme_scope.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tavimo {

PluginSlotHost::PluginSlotHost(PluginHostServices services, PluginSlotInstance instance, QJsonObject params,
                               QWidget *parent)
    : QWidget(parent), m_key(instance.hostKey())
{
    setObjectName(u"pluginSlotHost:"_qs + m_key);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_session = new PluginHandlerSession(PluginHandlerSession::Kind::Slot, std::move(services), instance.installed,
                                         instance.manifest, instance.contribution.render,
                                         instance.contribution.onEvent, std::move(params), this);
    // Connected before init() starts, so a change it signals early still reaches refresh().
    connect(m_session, &PluginHandlerSession::changed, this, &PluginSlotHost::refresh);
    refresh();
    startGuarded(m_session->init());
}

bool PluginSlotHost::sameParams(const QJsonObject &a, const QJsonObject &b)
{
    // With equal sizes, finding each key of a in b also rules out extra keys in b: {x:1} against
    // {x:1, y:2} already ends here.
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key()))
            return false;
        const QJsonValue v = it.value();
        if (v.isObject() || v.isArray())
            return false;
        if (v != b.value(it.key()))
            return false;
    }
    return true;
}

void PluginSlotHost::setParams(const QJsonObject &params)
{
    if (sameParams(m_session->params(), params))
        return;
    m_session->setParams(params);
    startGuarded(m_session->render());
}

void PluginSlotHost::refresh()
{
    if (!m_shown.take(*m_session))
        return;
    if (m_content) {
        // deleteLater() keeps the old content alive until control is back in the event loop, so a
        // refresh reached from one of its own signals does not destroy it in mid-call. Hiding it
        // takes it off the screen meanwhile.
        m_content->hide();
        m_content->deleteLater();
    }
    if (m_shown.phase() == PluginShownState::Phase::Loading) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("pluginSlotLoading"));
        box->setFixedHeight(32);
        auto *l = new QHBoxLayout(box);
        auto *bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(24, 2);
        l->addWidget(bar, 0, Qt::AlignCenter);
        m_content = box;
    } else if (m_shown.phase() == PluginShownState::Phase::Error) {
        auto *label = new QLabel(m_session->error());
        label->setObjectName(QStringLiteral("pluginSlotError"));
        // Markup inside an error text is shown as typed instead of being rendered.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setContentsMargins(0, 6, 0, 6);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, ThemeScope::of(this).scheme.error);
        label->setPalette(pal);
        m_content = label;
    } else {
        m_content = schemaRendererFor(m_session, false, false);
    }
    m_layout->addWidget(m_content);
}

} // namespace tavimo
