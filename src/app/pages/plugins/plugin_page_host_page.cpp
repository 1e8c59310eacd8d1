/*
 * Shows one plugin page under an app bar and swaps its body as the plugin's session changes. The
 * constructor builds the frame, connects the signals, draws the first state and only then starts
 * the session, whose changed signal leads back to refresh. Manager revisions go through a separate
 * check that fails the session once the opened plugin is no longer installed and enabled in the
 * same version.
 */
#include "app/pages/plugins/plugin_page_host_page.h"

#include "app/pages/plugins/plugin_handler_session.h"
#include "app/pages/plugins/plugin_schema_renderer.h"
#include "app/pages/plugins/plugin_shown_state.h"
#include "core/guarded_task.h"
#include "plugins/plugin_manager_v1.h"
#include "state/app_state.h"
#include "ui/components/app_bar.h"
#include "ui/components/app_bar_button.h"
#include "ui/components/glass_app_bar.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavimo {

namespace {
constexpr QStringView unavailableText = u"插件已被禁用或卸载";
}

PluginPageHostPage::PluginPageHostPage(PluginHostServices services, InstalledPluginV1 installed,
                                       PluginManifestV1 manifest, PluginPageContributionV1 page, QJsonObject params,
                                       QWidget *parent)
    : QWidget(parent), m_page(std::move(page))
{
    setObjectName(QStringLiteral("pluginPageHostPage"));
    // The blur setting and the manager are read first because services is moved into the session
    // below.
    const bool blur = services.appState && services.appState->settings().enableBlurEffects;
    PluginManagerV1 *manager = services.manager;
    m_session = new PluginHandlerSession(PluginHandlerSession::Kind::Page, std::move(services), std::move(installed),
                                         std::move(manifest), m_page.render, m_page.onEvent, std::move(params), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = new AppBar(m_page.title);
    m_appBar->setLeading(appBarBackButton(this, {}, QStringLiteral("backButton")));
    outer->addWidget(new GlassAppBar(m_appBar, blur));
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_body, 1);
    connect(m_session, &PluginHandlerSession::changed, this, &PluginPageHostPage::refresh);
    if (manager)
        connect(manager, &PluginManagerV1::revisionChanged, this, &PluginPageHostPage::refreshAvailability);
    // Fills the body before init starts, and the connections above are already in place for
    // whatever init signals.
    refresh();
    startGuarded(m_session->init());
}

QString PluginPageHostPage::shownTitle() const { return m_session->title().value_or(m_page.title); }

void PluginPageHostPage::refreshAvailability()
{
    PluginManagerV1 *manager = m_session->services().manager;
    if (!manager)
        return;
    const InstalledPluginV1 &mine = m_session->installed();
    // The version has to match too: a page opened with 1.0 ends when the list holds only 1.1, even
    // if that one is enabled.
    for (const InstalledPluginV1 &record : manager->listInstalled())
        if (record.id == mine.id && record.version == mine.version && record.enabled)
            return;
    m_session->fail(unavailableText.toString());
}

void PluginPageHostPage::refresh()
{
    // Set before the early return, so a new title reaches the bar even when the body is kept.
    m_appBar->setTitle(shownTitle());
    if (!m_shown.take(*m_session))
        return;
    // The outgoing renderer hands its web views to the next one before it goes.
    QPointer<PluginSchemaRenderer> previous = qobject_cast<PluginSchemaRenderer *>(m_content);
    // Deletion is deferred because the old renderer must still be alive when it is passed on
    // below, and because this may run from a click inside that very content. Until then it stays
    // hidden in the layout.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    if (m_shown.phase() == PluginShownState::Phase::Loading) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("pluginPageLoading"));
        auto *l = new QHBoxLayout(box);
        auto *bar = new QProgressBar;
        // An empty range makes the bar a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedSize(48, 4);
        l->addWidget(bar, 0, Qt::AlignCenter);
        m_content = box;
    } else if (m_shown.phase() == PluginShownState::Phase::Error) {
        auto *label = new QLabel(m_session->error());
        label->setObjectName(QStringLiteral("pluginPageError"));
        // Markup characters in an error message are shown literally.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(16, 16, 16, 16);
        m_content = label;
    } else {
        m_content = schemaRendererFor(m_session, true, true, previous);
    }
    m_body->addWidget(m_content);
}

} // namespace tavimo
