/*
 * Installs, switches, removes and audits plugins, with their files in version directories under
 * one root and their records as a JSON list in the settings store. Installation and audit wait on
 * the network, so they take turns through waitForTurn and OperationGuard. setEnabled and uninstall
 * do not queue and may run during those waits, which is why both long operations read the list
 * again after their requests. New lists go through saveInstalled, which raises the revision that
 * listeners follow.
 */
#include "plugins/plugin_manager_v1.h"

#include "plugins/block_rule.h"
#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_paths.h"
#include "plugins/plugin_remote_uri.h"
#include "plugins/plugin_sem_ver.h"
#include "build_config.h"
#include "core/app_diagnostics_logger.h"
#include "core/coalescing_file_writer.h"
#include "core/clock.h"
#include "core/settings_store.h"
#include "core/user_failure_text.h"
#include "server_api/network/http_client.h"

#include <QPointer>
#include <QCborArray>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavimo {

namespace {

// Set through setInstance and not owned; the manager's destructor clears it.
PluginManagerV1 *g_instance = nullptr;

QString relativeToOsPath(const QString &relativePath)
{
    // Qt takes "/" on every platform; the native form only matters for display.
    return relativePath;
}

// The added slash keeps siblings out: /data/plugins_v1x is not inside /data/plugins_v1, and
// neither is the root itself. Both paths must be clean already, because ".." is not resolved here.
bool isInside(const QString &path, const QString &root)
{
    return path.startsWith(root + u'/');
}

} // namespace

// Gives the turn back when the coroutine holding it ends, whether by return or by exception. It
// must be made after waitForTurn has finished, or it would release a turn that belongs to someone
// else. The manager has to outlive it.
class PluginManagerV1::OperationGuard
{
public:
    explicit OperationGuard(PluginManagerV1 *m) : m_manager(m) {}
    ~OperationGuard() { m_manager->releaseTurn(); }
    OperationGuard(const OperationGuard &) = delete;
    OperationGuard &operator=(const OperationGuard &) = delete;

private:
    PluginManagerV1 *m_manager;
};

// Parks the coroutine at the end of the queue until releaseTurn resumes it. It is awaited only
// while the turn is taken, so there is a holder who will get to releaseTurn.
struct PluginManagerV1::TurnAwaiter
{
    PluginManagerV1 *manager;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { manager->m_waiting.append(handle); }
    void await_resume() const noexcept {}
};

// A first-come, first-served lock for coroutines. m_busy and m_waiting have no protection of their
// own, so it has to be used on the manager's thread, where waiting coroutines are resumed as well.
QCoro::Task<> PluginManagerV1::waitForTurn()
{
    if (!m_busy) {
        m_busy = true;
        co_return;
    }
    // The turn is handed over with m_busy still set, so nobody slips in between.
    TurnAwaiter waiter{this};
    co_await waiter;
}

void PluginManagerV1::releaseTurn()
{
    if (m_waiting.isEmpty()) {
        m_busy = false;
        return;
    }
    // Resumed from the event loop and not from here, because this runs inside the destructor of a
    // guard whose coroutine still has to finish.
    const std::coroutine_handle<> next = m_waiting.takeFirst();
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

QString PluginManagerV1::defaultRootDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/plugins_v1";
}

// The root is made absolute and clean once, since later checks compare paths as text. Plugin
// storage lies beside it: /data/plugins_v1 gives /data/plugin_storage_v1, so replacing or removing
// a plugin directory leaves the data alone. m_storage is built from m_root, which must therefore
// be declared before it.
PluginManagerV1::PluginManagerV1(SettingsStore &store, QString rootDir, PluginDownloadLimits limits, Clock *clock,
                                 QObject *parent)
    : QObject(parent), m_store(store), m_root(QDir::cleanPath(QDir(rootDir).absolutePath())), m_limits(limits),
      m_clock(clock ? clock : &Clock::system()),
      m_storage(QFileInfo(m_root).absolutePath() + u"/plugin_storage_v1", store, storageKeyPrefix.toString())
{
}

PluginManagerV1::~PluginManagerV1()
{
    // Another manager may have been registered since, and its entry must stay.
    if (g_instance == this)
        g_instance = nullptr;
}

PluginManagerV1 *PluginManagerV1::instance()
{
    return g_instance;
}

void PluginManagerV1::setInstance(PluginManagerV1 *manager)
{
    g_instance = manager;
}

QString PluginManagerV1::hostVersion()
{
    const SemVer v = SemVer::tryParse(QString::fromLatin1(build::version));
    return v.isValid ? v.text.trimmed() : QStringLiteral("0.0.0");
}

// ---- installed list ------------------------------------------------------------------------

PluginManagerV1::Stored PluginManagerV1::readInstalled() const
{
    // An absent, null or blank setting is a readable, empty list. Text that does not parse, or a
    // value of another type, is unreadable, and saveInstalled depends on that difference.
    const QJsonValue raw = m_store.raw(installedKey.toString());
    if (raw.isUndefined() || raw.isNull())
        return {};
    if (!raw.isString())
        return {{}, false};
    const QString text = raw.toString();
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<QCborValue> doc = parsePluginJson(text.toUtf8());
    if (!doc || !doc->isArray())
        return {{}, false};
    Stored out;
    try {
        // One damaged record makes the whole list unreadable. If the good ones were returned
        // alone, the next save would drop the rest without keeping a copy.
        for (const QCborValue &element : doc->toArray())
            out.list.append(InstalledPluginV1::fromJson(element));
    } catch (const AppError &) {
        return {{}, false};
    }
    return out;
}

QList<InstalledPluginV1> PluginManagerV1::listInstalled() const
{
    // An unreadable list looks empty to callers; the flag matters when the list is about to be
    // overwritten.
    return readInstalled().list;
}

void PluginManagerV1::keepUnreadableListAside()
{
    const QJsonValue raw = m_store.raw(installedKey.toString());
    // A value that is not text is wrapped in an array, because a JSON document cannot hold a bare
    // value.
    const QByteArray bytes = raw.isString() ? raw.toString().toUtf8()
                                            : QJsonDocument(QJsonArray{raw}).toJson(QJsonDocument::Compact);
    QDir().mkpath(m_root);
    const QString path = m_root + u"/installed.v1.unreadable-"
        + m_clock->now().toString(u"yyyyMMdd-HHmmss-zzz") + u".json";
    QString reason;
    // Throwing here stops saveInstalled before it has touched the setting, so the unreadable data
    // remains where it was.
    if (!CoalescingFileWriter::writeAtomically(path, bytes, &reason))
        throw WithFramedFailures<AppError>({{u"已安装插件数据无法读取，也无法另存："_qs, {}}, {{}, fileSystemFailure(reason)}});
    AppDiagnosticsLogger::instance().warn(u"plugins", u"Installed plugin list unreadable; kept aside",
                                          {{QStringLiteral("keptAs"), path}});
    emit installedListKeptAside(path);
}

void PluginManagerV1::saveInstalled(const QList<InstalledPluginV1> &list)
{
    // A list that cannot be read is never silently replaced: its text goes to a file first.
    if (!readInstalled().readable)
        keepUnreadableListAside();
    QStringList items;
    items.reserve(list.size());
    for (const InstalledPluginV1 &p : list)
        items.append(p.toJsonText());
    const QString text = u'[' + items.join(u',') + u']';
    // A refused write throws before the revision moves, so listeners are not told of a change that
    // did not happen.
    if (!m_store.setString(installedKey.toString(), text))
        throw AppError(QStringLiteral("已安装插件列表写入失败"));
    ++m_revision;
    emit revisionChanged(m_revision);
}

// ---- paths ---------------------------------------------------------------------------------

void PluginManagerV1::ensureInsideRoot(const QString &path) const
{
    // Cleaning resolves ".." by text: with the root /r, the path /r/a/../../x becomes /x and is
    // refused. A path that does not exist yet gets only this textual check.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    bool inside = isInside(clean, m_root);
    // A symbolic link must not lead a write or a deletion out of the root either.
    const QFileInfo info(clean);
    // The canonical form resolves every link on the way, so the root must be resolved too. It may
    // itself lie behind a link, and the two forms would then not match.
    if (inside && info.exists()) {
        const QString realRoot = QFileInfo(m_root).canonicalFilePath();
        inside = !realRoot.isEmpty() && isInside(info.canonicalFilePath(), realRoot);
    }
    if (!inside)
        throw PluginInstallException(u"插件路径越界：" + path);
}

QString PluginManagerV1::pluginVersionDir(const QString &id, const QString &version) const
{
    // Comparing the joined path with the root is not enough: id a with version ../b leads to b
    // under the root, which is inside but belongs to another plugin.
    if (!isSafePluginDirName(id) || !isSafePluginDirName(version))
        throw PluginInstallException(u"插件路径越界：" + id + u'/' + version);
    const QString dir = m_root + u'/' + id + u'/' + version;
    ensureInsideRoot(dir);
    return dir;
}

QString PluginManagerV1::pluginDir(const InstalledPluginV1 &plugin) const
{
    return pluginVersionDir(plugin.id, plugin.version);
}

QString PluginManagerV1::pluginFile(const InstalledPluginV1 &plugin, const QString &relativePath) const
{
    // Only the directory is compared with the root below, so the relative part has to be validated
    // before it is joined.
    validateRelativePath(relativePath);
    return pluginDir(plugin) + u'/' + relativeToOsPath(relativePath.trimmed());
}

PluginManifestV1 PluginManagerV1::loadManifest(const InstalledPluginV1 &plugin) const
{
    // install stores the downloaded manifest bytes unchanged, so the same parser reads them here.
    QFile file(pluginDir(plugin) + u"/manifest.json");
    if (!file.exists())
        throw PluginInstallException(QStringLiteral("manifest.json 不存在（插件可能已损坏）"));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(file.errorString());
    return PluginManifestV1::fromBytes(file.readAll());
}

void PluginManagerV1::cleanupOtherVersions(const QString &id, const QString &version) const
{
    const QDir idDir(m_root + u'/' + id);
    if (!idDir.exists())
        return;
    const QStringList entries = idDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : entries) {
        if (name == version)
            continue;
        const QString path = idDir.filePath(name);
        // A link is removed itself, never followed.
        if (QFileInfo(path).isSymLink()) {
            QFile::remove(path);
            continue;
        }
        try {
            ensureInsideRoot(path);
            QDir(path).removeRecursively();
        } catch (const AppError &) {
            // Another version that cannot be removed safely stays.
        }
    }
}

void PluginManagerV1::purgePluginPrefs(const QString &id)
{
    // Called by uninstall but not by install, so an update keeps the plugin's data.
    m_storage.purge(id);
    m_store.remove(settingsKeyPrefix + id);
}

// ---- install -------------------------------------------------------------------------------

QCoro::Task<InstalledPluginV1> PluginManagerV1::installFromManifestUrl(QString url)
{
    // 1-3: the URL, normalised; its text is what the record keeps.
    const QString trimmed = url.trimmed();
    // These checks come before the turn is requested, so a bad link fails at once even while
    // another operation is running.
    if (trimmed.isEmpty())
        throw PluginInstallException(QStringLiteral("下载链接不能为空"));
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        throw PluginInstallException(QStringLiteral("下载链接不是合法 URL"));
    const QUrl manifestUrl = normalizePluginRemoteUriV1(parsed);
    if (manifestUrl.isRelative())
        throw PluginInstallException(QStringLiteral("下载链接必须是绝对 URL"));
    // Fully encoded because the audit later parses the stored text in strict mode.
    const QString storedUrl = manifestUrl.toString(QUrl::FullyEncoded);

    co_await waitForTurn();
    // The guard lives in this frame and install is awaited within it, so the turn lasts until the
    // installation has ended and not just until its first wait.
    OperationGuard guard(this);
    co_return co_await install(manifestUrl, storedUrl);
}

namespace {

// Reads a blocked list on a worker thread: a large list never stalls the interface.
QCoro::Task<QList<BlockRule>> readBlockRulesAside(QByteArray bytes)
{
    // The worker returns its exception as a value, and it is thrown again in the awaiting
    // coroutine. Callers can thus catch it by its original type.
    struct Outcome
    {
        QList<BlockRule> rules;
        std::exception_ptr error;
    };
    QFuture<Outcome> reading = QtConcurrent::run([bytes = std::move(bytes)] {
        Outcome out;
        try {
            const std::optional<QCborValue> json = parsePluginJson(bytes);
            if (!json)
                throw PluginInstallException(QStringLiteral("blocked.json 格式无法识别"));
            out.rules = parseBlockRules(*json);
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    Outcome out = co_await reading;
    if (out.error)
        std::rethrow_exception(out.error);
    co_return out.rules;
}

} // namespace

QCoro::Task<> PluginManagerV1::enforceBlockedList(HttpClient &client, QUrl blockedUrl, const PluginManifestV1 &manifest)
{
    // A 404 means that nothing is blocked. Any other failure to fetch or read the list throws and
    // ends the installation, unlike in the audit. The first matching rule supplies the reason
    // shown.
    const std::optional<QByteArray> bytes = co_await downloadPluginBytesOptional(client, blockedUrl, m_limits);
    if (!bytes)
        co_return;
    const QList<BlockRule> rules = co_await readBlockRulesAside(*bytes);
    for (const BlockRule &rule : rules) {
        if (rule.matches(manifest.id, manifest.version, currentPluginTarget())) {
            throw PluginInstallException(u"插件已被下架/禁用" + (rule.reason ? u"：" + *rule.reason : QString()));
        }
    }
}

QCoro::Task<InstalledPluginV1> PluginManagerV1::install(QUrl manifestUrl, QString storedUrl)
{
    // 4-5: one client for the whole installation.
    const std::unique_ptr<HttpClient> client = createPluginHttpClient(m_limits);
    // Kept until the end, since these very bytes become manifest.json on disk.
    const QByteArray manifestBytes = co_await downloadPluginBytes(*client, manifestUrl, m_limits);
    const PluginManifestV1 manifest = PluginManifestV1::fromBytes(manifestBytes);

    // 6-7
    const PluginTarget target = currentPluginTarget();
    if (!manifest.targets.contains(target))
        throw PluginInstallException(u"插件不支持当前端：" + pluginTargetName(target));
    // A minHostVersion that is not a valid version sets no lower bound.
    const QString host = hostVersion();
    if (isPluginSemVerV1(manifest.minHostVersion) && comparePluginSemVerV1(manifest.minHostVersion, host) > 0)
        throw PluginInstallException(u"宿主版本过低：当前 " + host + u"，插件要求 >= " + manifest.minHostVersion);

    // 8
    if (const std::optional<QUrl> blockedUrl = deriveBlockedUrl(manifestUrl))
        co_await enforceBlockedList(*client, *blockedUrl, manifest);

    // 9
    const PluginEntryTargetV1 entry = manifest.entry.entryForTarget(target);
    // Checked before the files are fetched, because without its entry script the plugin could be
    // installed but not run.
    const bool listed = std::any_of(manifest.files.begin(), manifest.files.end(),
                                    [&](const PluginFileEntryV1 &f) { return f.path == entry.script; });
    if (!listed)
        throw PluginInstallException(u"入口脚本未出现在 files[]：" + entry.script);
    for (const PluginFileEntryV1 &f : manifest.files) {
        // The stored manifest is the one checked here; a file entry may not stand in for it
        // (compared without case, as the file systems of the product's platform do).
        if (f.path.compare(u"manifest.json", Qt::CaseInsensitive) == 0)
            throw PluginInstallException(u"manifest.files[] 不能包含 manifest.json：" + f.path);
        // The declared sizes of all files are checked before the first download. With the default
        // limit of 67108864 bytes, a file declared at 67108865 is refused here.
        if (f.size > m_limits.maxBytes) {
            throw PluginInstallException(u"文件过大：" + f.path + u"（" + QString::number(f.size) + u" 字节，上限 "
                                         + QString::number(m_limits.maxBytes) + u" 字节）");
        }
    }
    // Worked out this early so that an unsafe id or version throws before either becomes part of
    // the temporary directory's name.
    const QString versionDir = pluginVersionDir(manifest.id, manifest.version);

    // 10-11
    const QUrl base = pluginDirectoryUrl(manifestUrl);
    // Placed under the root so that the final rename is a move within one directory tree and not a
    // copy from the system's temporary folder.
    const QString tmpRoot = m_root + u"/.tmp";
    if (!QDir().mkpath(tmpRoot))
        throw AppError(u"无法创建目录：" + tmpRoot);
    QTemporaryDir tmp(tmpRoot + u"/install_" + manifest.id + u'_' + manifest.version + u"_XXXXXX");
    if (!tmp.isValid())
        std::rethrow_exception(fileSystemFailure(tmp.errorString()));
    tmp.setAutoRemove(true); // removed on every failure below; released once renamed into place
    const QString tmpPath = QDir::cleanPath(tmp.path());
    // The directory exists by now, so links are resolved as well: a .tmp that links out of the
    // root stops the installation before a file is written.
    ensureInsideRoot(tmpPath);

    auto writeFile = [&](const QString &relativePath, const QByteArray &bytes) {
        const QString dest = tmpPath + u'/' + relativeToOsPath(relativePath);
        // Checked on the cleaned path and before any directory is made, so a path such as ../x
        // leaves nothing behind.
        if (!isInside(QDir::cleanPath(dest), tmpPath))
            throw PluginInstallException(u"插件路径越界：" + relativePath);
        QDir().mkpath(QFileInfo(dest).absolutePath());
        QString reason;
        if (!CoalescingFileWriter::writeAtomically(dest, bytes, &reason))
            throw WithFramedFailures<AppError>(
                {{u"写入失败：" + relativePath + u"（", {}}, {{}, fileSystemFailure(reason)}, {u"）"_qs, {}}});
    };

    // 12-13: nothing is written before its size and digest match. The manifest goes in last, so
    // that no file written before it can take its place.
    for (const PluginFileEntryV1 &f : manifest.files) {
        // File paths are relative to the manifest's directory. Tolerant mode accepts names with
        // characters, such as spaces, that a strict URL would refuse.
        const QUrl fileUrl = base.resolved(QUrl(f.path, QUrl::TolerantMode));
        const QByteArray bytes = co_await downloadPluginBytes(*client, fileUrl, m_limits);
        if (bytes.size() != f.size) {
            throw PluginInstallException(u"文件大小不匹配：" + f.path + u"（期望 " + QString::number(f.size) + u"，实际 "
                                         + QString::number(bytes.size()) + u"）");
        }
        // toHex writes lower case and the comparison is exact, so f.sha256 has to be in lower case
        // too.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (digest != f.sha256)
            throw PluginInstallException(u"文件校验失败（sha256 不匹配）：" + f.path);
        writeFile(f.path, bytes);
    }
    writeFile(QStringLiteral("manifest.json"), manifestBytes);

    // 14: the version directory is replaced as a whole.
    if (QFileInfo::exists(versionDir)) {
        if (QFileInfo(versionDir).isSymLink())
            QFile::remove(versionDir);
        else
            QDir(versionDir).removeRecursively();
    }
    // rename does not create parent directories, and on a plugin's first installation the one for
    // its id is not there yet.
    QDir().mkpath(QFileInfo(versionDir).absolutePath());
    if (!QDir().rename(tmpPath, versionDir))
        throw AppError(u"无法移动插件目录：" + versionDir);
    tmp.setAutoRemove(false);

    // 15-16: the list is read now, after every wait, so no change made meanwhile is lost.
    InstalledPluginV1 record;
    record.id = manifest.id;
    record.version = manifest.version;
    record.manifestUrl = storedUrl;
    // Installing over a plugin that was switched off switches it on again.
    record.enabled = true;
    record.installedAtMs = m_clock->nowMs();
    QList<InstalledPluginV1> list = listInstalled();
    // Matched by id alone, so an update replaces the record of the earlier version and a plugin
    // has one record afterwards, at the end of the list.
    list.removeIf([&](const InstalledPluginV1 &p) { return p.id == record.id; });
    list.append(record);
    saveInstalled(list);
    // Comes after the save: if that throws, the old list still names the earlier version, and its
    // directory must still be there.
    cleanupOtherVersions(manifest.id, manifest.version);
    co_return record;
}

// ---- switching and removal -----------------------------------------------------------------

void PluginManagerV1::setEnabled(const QString &id, bool enabled)
{
    // Takes no turn, so a switch works during a long installation. There is no wait between this
    // read and the save, so no other operation on this thread can change the list in between.
    QList<InstalledPluginV1> list = listInstalled();
    bool changed = false;
    for (InstalledPluginV1 &p : list) {
        if (p.id == id && p.enabled != enabled) {
            p = p.withEnabled(enabled);
            changed = true;
        }
    }
    // For an unknown id or a state already reached, neither the store nor the revision is touched.
    if (changed)
        saveInstalled(list);
}

void PluginManagerV1::uninstall(const QString &id)
{
    QList<InstalledPluginV1> list = listInstalled();
    QList<InstalledPluginV1> removed;
    for (const InstalledPluginV1 &p : list) {
        if (p.id == id)
            removed.append(p);
    }
    if (removed.isEmpty())
        return;
    for (const InstalledPluginV1 &p : removed) {
        QString dir;
        try {
            dir = pluginDir(p);
        } catch (const PluginInstallException &) {
            continue; // a damaged record never leads a deletion out of the root
        }
        if (QFileInfo(dir).isSymLink())
            QFile::remove(dir);
        else if (QFileInfo::exists(dir))
            QDir(dir).removeRecursively();
    }
    // The records go even where a directory was skipped above, so a damaged record can still be
    // uninstalled.
    list.removeIf([&](const InstalledPluginV1 &p) { return p.id == id; });
    saveInstalled(list);
    // Done last, so a failed save leaves the plugin's data together with its record.
    purgePluginPrefs(id);
}

// ---- audit ---------------------------------------------------------------------------------

QCoro::Task<QList<BlockedInstalledPluginV1>> PluginManagerV1::auditInstalledBlockedPlugins()
{
    // The turn is held through all the requests, so no installation can replace a version between
    // its verdict and the switch.
    co_await waitForTurn();
    OperationGuard guard(this);

    const QList<InstalledPluginV1> installed = listInstalled();
    QList<BlockedInstalledPluginV1> results;
    if (installed.isEmpty())
        co_return results;

    const std::unique_ptr<HttpClient> client = createPluginHttpClient(m_limits);
    // Plugins with the same blocked-list URL share one request. A failure is cached too, as an
    // empty list, so an unreachable source costs one attempt and not one for each of its plugins.
    QHash<QString, QList<BlockRule>> cache;
    // The version is kept because a verdict applies to that version only.
    QList<std::pair<QString, QString>> switchOff; // id, version
    for (const InstalledPluginV1 &plugin : installed) {
        const QUrl manifestUrl(plugin.manifestUrl, QUrl::StrictMode);
        if (!manifestUrl.isValid())
            continue;
        const std::optional<QUrl> blockedUrl = deriveBlockedUrl(manifestUrl);
        if (!blockedUrl)
            continue;
        const QString key = blockedUrl->toString(QUrl::FullyEncoded);
        if (!cache.contains(key)) {
            // The audit is lenient: a list that cannot be fetched or read blocks nothing.
            QList<BlockRule> rules;
            try {
                const QUrl fetchUrl = *blockedUrl;
                const std::optional<QByteArray> bytes = co_await downloadPluginBytesOptional(*client, fetchUrl, m_limits);
                if (bytes)
                    rules = co_await readBlockRulesAside(*bytes);
            } catch (const std::exception &) {
                rules.clear();
            }
            cache.insert(key, rules);
        }
        const QList<BlockRule> &rules = cache[key];
        const auto match = std::find_if(rules.begin(), rules.end(), [&](const BlockRule &r) {
            return r.matches(plugin.id, plugin.version, currentPluginTarget());
        });
        if (match == rules.end())
            continue;
        // A matching plugin that is already off is still reported, with wasEnabled false, but it
        // is not queued for switching.
        results.append({plugin.id, match->reason, plugin.enabled});
        if (plugin.enabled)
            switchOff.append({plugin.id, plugin.version});
    }

    // Applied to the list as it is now: a switch made during the requests is not undone.
    if (!switchOff.isEmpty()) {
        QList<InstalledPluginV1> current = listInstalled();
        bool changed = false;
        for (InstalledPluginV1 &p : current) {
            // A plugin switched off during the requests needs no change, and one uninstalled
            // meanwhile is not found here and stays gone.
            if (p.enabled && switchOff.contains(std::pair(p.id, p.version))) {
                p = p.withEnabled(false);
                changed = true;
            }
        }
        if (changed) {
            const QString key = installedKey.toString();
            // The exact former text, to be put back if writing to disk fails; no value means the
            // key was absent.
            const std::optional<QString> before = m_store.getString(key);
            saveInstalled(current);
            // The switch counts once it is on disk; until then the list stays as the file has it.
            const QPointer<PluginManagerV1> self(this);
            auto written = m_store.whenWritten();
            try {
                co_await std::move(written);
            } catch (const AppError &) {
                // The manager may have been destroyed during the wait. Its members are then out of
                // reach, and only the error is passed on.
                if (!self)
                    throw;
                if (before)
                    m_store.setString(key, *before);
                else
                    m_store.remove(key);
                // The revision goes up again, not back: if the save made it 8, undoing the save
                // makes it 9, and listeners reload the restored list.
                ++m_revision;
                emit revisionChanged(m_revision);
                // Passed on so that the caller sees a failed audit and does not announce a switch
                // that was undone.
                throw;
            }
        }
    }
    co_return results;
}

} // namespace tavimo
