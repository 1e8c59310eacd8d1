/*
 * Runs the plugins page's flows as coroutines and keeps the state its cards show. Installing and
 * uninstalling ask first, work behind the blocking dialog, report in a snack and, on success, end
 * in reload(). That call fills the installed list and the manifests, which the card texts, the
 * market texts and the page opening read. Browsing the market and checking for an update both hand
 * the entry they find to installRegistryEntry(). The controller or its dialogs may be destroyed
 * while a flow waits, so a flow keeps a QPointer to the controller and tests it before it touches
 * a member again.
 */
#include "app/pages/plugins/plugins_page_controller.h"

#include "app/pages/plugins/plugin_page_host_page.h"
#include "app/pages/plugins/plugins_page_dialogs.h"
#include "core/errors.h"
#include "plugins/plugin_manager_v1.h"
#include "plugins/plugin_registry_service_v1.h"
#include "plugins/plugin_runtime_v1.h"
#include "plugins/plugin_sem_ver.h"
#include "plugins/plugin_target.h"

#include <QJsonObject>

namespace tavimo {

// Arguments of awaited calls are built in statements of their own: GCC 12 may destroy
// temporaries of a co_await expression twice.

namespace {

// The script runtime always runs in this build; the checks stay where the page makes them.
constexpr bool runtimeSupported = true;

// Runs the action under the blocking dialog, closing it on success and failure alike.
template<typename T>
QCoro::Task<T> runWithBlockingDialog(QPointer<PluginsPageDialogs> dialogs, QString title, QCoro::Task<T> action)
{
    // The dialogs pointer is this coroutine's own copy, so the dialog is still closed if the
    // controller goes away during the wait. The dialogs object may go away too, hence the test
    // before each call.
    if (dialogs)
        dialogs->openBlocking(title);
    try {
        // A void task has no result to hold while the dialog closes, and a variable of type void
        // would not compile, so it gets its own branch. In both branches the dialog is closed
        // before the caller resumes and shows its snack or the next question.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(action);
            if (dialogs)
                dialogs->closeBlocking();
            co_return;
        } else {
            T result = co_await std::move(action);
            if (dialogs)
                dialogs->closeBlocking();
            co_return result;
        }
    } catch (...) {
        // Rethrown after closing, so that the caller's own catch still words the failure for the
        // user.
        if (dialogs)
            dialogs->closeBlocking();
        throw;
    }
}

// Wraps plain work as a task, the form runWithBlockingDialog() takes. The work runs on the calling
// thread; what it throws is kept in the task and rethrown at the co_await.
QCoro::Task<> runSync(std::function<void()> work)
{
    work();
    co_return;
}

} // namespace

// The registry is held by reference and must outlive the controller, while the dialogs are only
// watched. Nothing is read here: loading() is true and installed() empty until reload() runs.
PluginsPageController::PluginsPageController(PluginHostServices services, PluginRegistryServiceV1 &registry,
                                             PluginsPageDialogs &dialogs, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_registry(registry), m_dialogs(&dialogs)
{
}

// Null when the id is unknown or its manifest did not load. The pointer leads into m_manifests,
// which a successful reload() replaces, so copy the manifest before any co_await.
const PluginManifestV1 *PluginsPageController::manifestFor(const QString &id) const
{
    const auto it = m_manifests.find(id);
    return it == m_manifests.end() ? nullptr : &it->second;
}

// Returns a copy, which stays valid after reload() replaces the list.
std::optional<InstalledPluginV1> PluginsPageController::findInstalledById(const QString &id) const
{
    for (const InstalledPluginV1 &p : m_installed)
        if (p.id == id)
            return p;
    return std::nullopt;
}

// Falls back to the id, so a plugin whose manifest does not load still has a title.
QString PluginsPageController::cardTitle(const InstalledPluginV1 &plugin) const
{
    const PluginManifestV1 *m = manifestFor(plugin.id);
    return m ? m->name : plugin.id;
}

// Id "demo", version 1.2.0 and description " Notes " give "demo  ·  1.2.0" with "Notes" on a
// second line. A missing manifest or a blank description adds no second line.
QString PluginsPageController::cardSubtitle(const InstalledPluginV1 &plugin) const
{
    QString text = plugin.id + u"  ·  "_qs + plugin.version;
    if (const PluginManifestV1 *m = manifestFor(plugin.id); m && !m->description.trimmed().isEmpty())
        text += u'\n' + m->description.trimmed();
    return text;
}

QString PluginsPageController::marketStatus(const PluginRegistryEntryV1 &entry) const
{
    const std::optional<InstalledPluginV1> installed = findInstalledById(entry.id);
    if (!installed)
        return u"未安装"_qs;
    if (comparePluginSemVerV1(entry.version, installed->version) <= 0)
        return u"已安装："_qs + installed->version;
    return u"可更新："_qs + installed->version + u" -> "_qs + entry.version;
}

// Tells apart what marketStatus() joins: with 1.2.0 installed, 1.3.0 gives "升级", 1.2.0 "重装" and
// 1.1.0 "降级".
QString PluginsPageController::actionWord(const PluginRegistryEntryV1 &entry) const
{
    const std::optional<InstalledPluginV1> installed = findInstalledById(entry.id);
    if (!installed)
        return u"安装"_qs;
    const int c = comparePluginSemVerV1(entry.version, installed->version);
    return c > 0 ? u"升级"_qs : c == 0 ? u"重装"_qs : u"降级"_qs;
}

// Emits changed() twice: first with loading() true and the old error cleared, then with the
// outcome. Failures end up in error() and are not thrown to the caller.
QCoro::Task<> PluginsPageController::reload()
{
    QPointer<PluginsPageController> self(this);
    m_loading = true;
    m_error.reset();
    emit changed();
    try {
        if (!m_services.manager)
            throw AppError(u"插件管理器不可用"_qs);
        QList<InstalledPluginV1> list = m_services.manager->listInstalled();
        std::map<QString, PluginManifestV1> manifests;
        // A manifest that fails to load drops only itself: the record stays in the list and
        // manifestFor() returns null for it.
        for (const InstalledPluginV1 &record : list) {
            try {
                manifests.insert_or_assign(record.id, m_services.manager->loadManifest(record));
            } catch (...) {
            }
        }
        // Both were built in locals and are moved in together, so a throw above leaves the
        // previous list and manifests in place beside the new error text.
        m_installed = std::move(list);
        m_manifests = std::move(manifests);
    } catch (...) {
        m_error = pluginFailureText(std::current_exception());
    }
    co_await runSync([] {});
    if (!self)
        co_return;
    m_loading = false;
    emit changed();
}

QCoro::Task<> PluginsPageController::installByUrl()
{
    QPointer<PluginsPageController> self(this);
    if (!m_dialogs)
        co_return;
    auto asking = m_dialogs->askUrl(u"安装插件"_qs, u"请输入插件 manifest.json 下载链接。"_qs, installHint.toString(),
                                    u"下载并安装"_qs);
    const std::optional<QString> answer = co_await std::move(asking);
    // Cancelling and a blank link both end the flow without a message.
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    try {
        auto installing = runWithBlockingDialog(m_dialogs, u"正在安装插件"_qs,
                                                m_services.manager->installFromManifestUrl(answer->trimmed()));
        const InstalledPluginV1 installed = co_await std::move(installing);
        if (!self)
            co_return;
        // The plugin is installed by now, so a manifest that cannot be read here must not reach
        // the outer catch and be reported as a failed install; the id stands in for the name.
        QString name = installed.id;
        try {
            name = m_services.manager->loadManifest(installed).name;
        } catch (...) {
        }
        if (m_dialogs)
            m_dialogs->snack(u"安装成功："_qs + name + u" ("_qs + installed.version + u")"_qs);
        if (!runtimeSupported && m_dialogs)
            m_dialogs->snack(u"注意：当前平台暂不支持脚本插件运行"_qs);
        co_await reload();
    } catch (...) {
        // In the test below self comes first, because m_dialogs is a member and cannot be read
        // once the controller is gone.
        const QString text = pluginFailureText(std::current_exception());
        if (self && m_dialogs)
            m_dialogs->snack(u"安装失败："_qs + text);
    }
}

QCoro::Task<> PluginsPageController::browseRegistry()
{
    QPointer<PluginsPageController> self(this);
    if (!m_dialogs)
        co_return;
    auto asking = m_dialogs->askUrl(u"插件市场"_qs, u"请输入市场 registry.json 链接。"_qs, marketHint.toString(), u"打开"_qs);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    // Kept outside the try so that the install starts after it: installRegistryEntry() reports its
    // own failures, and they are not mixed with those of opening the market.
    std::optional<PluginRegistryEntryV1> chosen;
    try {
        auto fetching = runWithBlockingDialog(m_dialogs, u"正在读取市场"_qs, m_registry.fetchRegistryFromUrl(answer->trimmed()));
        const QList<PluginRegistryEntryV1> entries = co_await std::move(fetching);
        if (!self || !m_dialogs)
            co_return;
        QList<PluginMarketRow> rows;
        for (const PluginRegistryEntryV1 &entry : entries)
            rows.append({entry.displayName(), entry.description.trimmed(), marketStatus(entry)});
        auto choosing = m_dialogs->chooseMarketEntry(rows);
        const std::optional<int> index = co_await std::move(choosing);
        if (!self)
            co_return;
        // The rows were appended in the order of entries, so a row's index picks its entry. An
        // index outside the list counts as no choice.
        if (index && *index >= 0 && *index < entries.size())
            chosen = entries.at(*index);
    } catch (...) {
        const QString text = pluginFailureText(std::current_exception());
        if (self && m_dialogs)
            m_dialogs->snack(u"打开市场失败："_qs + text);
        co_return;
    }
    if (chosen) {
        auto installing = installRegistryEntry(*chosen);
        co_await std::move(installing);
    }
}

// The entry is taken by value, since it is needed after waits during which the caller's object may
// be gone.
QCoro::Task<> PluginsPageController::installRegistryEntry(PluginRegistryEntryV1 entry)
{
    QPointer<PluginsPageController> self(this);
    if (!m_dialogs)
        co_return;
    // Worked out once before the question, so the title, the button, the progress text and the
    // result use the same word even if the list is reloaded meanwhile.
    const QString word = actionWord(entry);
    const QString name = entry.displayName();
    auto asking = m_dialogs->confirm(word + u"插件"_qs, name + u"\n版本："_qs + entry.version, u"取消"_qs, word);
    const bool go = co_await std::move(asking);
    if (!self || !go)
        co_return;
    try {
        auto installing = runWithBlockingDialog(m_dialogs, u"正在"_qs + word + u"插件"_qs,
                                                m_services.manager->installFromManifestUrl(entry.manifestUrl));
        const InstalledPluginV1 installed = co_await std::move(installing);
        if (!self)
            co_return;
        if (m_dialogs)
            m_dialogs->snack(word + u"成功："_qs + name + u" ("_qs + installed.version + u")"_qs);
        co_await reload();
    } catch (...) {
        const QString text = pluginFailureText(std::current_exception());
        if (self && m_dialogs)
            m_dialogs->snack(word + u"失败："_qs + text);
    }
}

QCoro::Task<> PluginsPageController::checkUpdate(InstalledPluginV1 plugin)
{
    QPointer<PluginsPageController> self(this);
    std::optional<PluginRegistryEntryV1> newer;
    try {
        auto checking = runWithBlockingDialog(m_dialogs, u"正在检查更新"_qs, m_registry.checkUpdate(plugin));
        newer = co_await std::move(checking);
    } catch (...) {
        const QString text = pluginFailureText(std::current_exception());
        if (self && m_dialogs)
            m_dialogs->snack(u"检查更新失败："_qs + text);
        co_return;
    }
    if (!self)
        co_return;
    // An empty result means that the registry has nothing newer. Otherwise the update goes through
    // the same confirmation as a market install.
    if (!newer) {
        if (m_dialogs)
            m_dialogs->snack(plugin.id + u" 已是最新版本"_qs);
        co_return;
    }
    auto installing = installRegistryEntry(*newer);
    co_await std::move(installing);
}

QCoro::Task<> PluginsPageController::confirmUninstall(InstalledPluginV1 plugin)
{
    QPointer<PluginsPageController> self(this);
    if (!m_dialogs)
        co_return;
    auto asking = m_dialogs->confirm(u"卸载插件"_qs, u"确定卸载 "_qs + plugin.id + u"（"_qs + plugin.version + u"）？"_qs,
                                     u"取消"_qs, u"卸载"_qs);
    const bool go = co_await std::move(asking);
    if (!self || !go)
        co_return;
    try {
        // The work captures the manager and the id by value and not the controller, so it does not
        // depend on the controller's lifetime.
        PluginManagerV1 *manager = m_services.manager;
        const QString id = plugin.id;
        auto uninstalling = runWithBlockingDialog(m_dialogs, u"正在卸载插件"_qs, runSync([manager, id] { manager->uninstall(id); }));
        co_await std::move(uninstalling);
        if (!self)
            co_return;
        if (m_dialogs)
            m_dialogs->snack(u"已卸载："_qs + plugin.id);
        co_await reload();
    } catch (...) {
        const QString text = pluginFailureText(std::current_exception());
        if (self && m_dialogs)
            m_dialogs->snack(u"卸载失败："_qs + text);
    }
}

// A failure to switch is not reported. The reload that follows reads the records again, so the
// card shows the state the manager holds and not the one asked for.
QCoro::Task<> PluginsPageController::setEnabled(QString id, bool enabled)
{
    try {
        if (m_services.manager)
            m_services.manager->setEnabled(id, enabled);
    } catch (...) {
    }
    co_await reload();
}

QCoro::Task<> PluginsPageController::openPluginPages(InstalledPluginV1 plugin)
{
    QPointer<PluginsPageController> self(this);
    if (!runtimeSupported) {
        if (m_dialogs)
            m_dialogs->snack(u"当前平台暂不支持脚本插件运行"_qs);
        co_return;
    }
    if (!plugin.enabled) {
        if (m_dialogs)
            m_dialogs->snack(u"请先启用该插件"_qs);
        co_return;
    }
    // The manifest is copied, because a reload during the page question would replace the map that
    // manifestFor() points into. One that cannot be loaded ends the flow silently.
    std::optional<PluginManifestV1> manifest;
    if (const PluginManifestV1 *known = manifestFor(plugin.id)) {
        manifest = *known;
    } else {
        try {
            manifest = m_services.manager->loadManifest(plugin);
        } catch (...) {
            co_return;
        }
    }
    const PluginTarget target = currentPluginTarget();
    QList<PluginPageContributionV1> pages;
    // Only pages that name the current target are offered; from here on indexes refer to this
    // filtered list and not to the manifest's.
    for (const PluginPageContributionV1 &page : manifest->contributions.pages)
        if (page.targets.contains(target))
            pages.append(page);
    if (pages.isEmpty()) {
        if (m_dialogs)
            m_dialogs->snack(u"该插件没有可用页面"_qs);
        co_return;
    }
    PluginPageContributionV1 chosen = pages.first();
    // A single page opens without a question. If two of three pages fit the target, two titles are
    // shown and only the indexes 0 and 1 are accepted.
    if (pages.size() > 1) {
        QStringList titles;
        for (const PluginPageContributionV1 &page : pages)
            titles.append(page.title);
        if (!m_dialogs)
            co_return;
        auto choosing = m_dialogs->choosePage(titles);
        const std::optional<int> index = co_await std::move(choosing);
        if (!self || !index || *index < 0 || *index >= pages.size())
            co_return;
        chosen = pages.at(*index);
    }
    if (!m_services.pushPage)
        co_return;
    // The builder holds copies of all it needs, so it can run after this coroutine and the
    // controller are gone.
    PluginHostServices services = m_services;
    const PluginManifestV1 m = *manifest;
    std::function<QWidget *()> build = [services, plugin, m, chosen] {
        return new PluginPageHostPage(services, plugin, m, chosen, QJsonObject());
    };
    auto pushing = m_services.pushPage(m_context, std::move(build));
    co_await std::move(pushing);
}

} // namespace tavimo
