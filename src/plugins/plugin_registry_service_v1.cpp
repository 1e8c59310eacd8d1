/*
 * Turns a source's registry.json into installable plugin entries and checks an installed plugin
 * for a newer version. The download path normalizes the URL, fetches and parses the JSON, hands it
 * to the static parser, then keeps one entry per id. Parsing goes from candidates to entries to
 * version records, and a record that can't be used is skipped instead of failing the whole
 * registry. The update check derives the registry's URL from the plugin's manifest URL and reuses
 * the same download path.
 */
#include "plugins/plugin_registry_service_v1.h"

#include "plugins/plugin_install_exception.h"
#include "core/sort_by_key.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_remote_uri.h"
#include "plugins/plugin_sem_ver.h"
#include "server_api/network/http_client.h"

#include <QCborArray>
#include <QCborMap>
#include <QHash>

#include <algorithm>

namespace tavimo {

namespace {

// One usable version of an entry while the best one is being chosen; its text has already passed
// isPluginSemVerV1.
struct RegistryVersionInfo
{
    QString version;
    QString manifestUrl;
    QList<PluginTarget> targets;
};

// The first of the members whose text form is not blank.
QString readString(const QCborMap &object, std::initializer_list<QStringView> members)
{
    for (QStringView member : members) {
        const QString text = pluginJsonDisplayText(object.value(member.toString()));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// "platforms" is read only when "targets" is not present. A value that is not an array gives an
// empty list, which in an entry means every target.
QList<PluginTarget> parseTargets(const QCborMap &object)
{
    QCborValue value = object.value(QStringLiteral("targets"));
    if (!isPresent(value))
        value = object.value(QStringLiteral("platforms"));
    if (!value.isArray())
        return {};
    return pluginTargetsFromNames(pluginJsonTextElements(value.toArray(), u"registry targets[]"));
}

// Tries the members in order and takes the first non-blank text, either directly or one level down
// in a map: {"manifest": {"url": "a.json"}} gives "a.json". The text may still be relative;
// parseVersionInfo resolves it.
QString readUrlLike(const QCborMap &object)
{
    for (QStringView member : {u"manifestUrl", u"manifest", u"url", u"path"}) {
        const QCborValue value = object.value(member.toString());
        if (value.isString()) {
            const QString text = value.toString().trimmed();
            if (!text.isEmpty())
                return text;
        } else if (value.isMap()) {
            const QCborMap inner = value.toMap();
            for (QStringView innerMember : {u"url", u"manifestUrl", u"path"}) {
                const QCborValue innerValue = inner.value(innerMember.toString());
                const QString text = innerValue.isString() ? innerValue.toString().trimmed() : QString();
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return QString();
}

QString defaultManifestUrl(const QUrl &root, const QString &id, const QString &version)
{
    const QUrl relative(u"plugins/" + id + u'/' + version + u"/manifest.json", QUrl::TolerantMode);
    return root.resolved(relative).toString(QUrl::FullyEncoded);
}

// Accepts a bare version text, which takes the conventional manifest URL and the entry's targets,
// or a map that may override both. Any other kind of value, or a version that is not valid, gives
// nothing.
std::optional<RegistryVersionInfo> parseVersionInfo(const QCborValue &value, const QString &id,
                                                    const QList<PluginTarget> &defaultTargets, const QUrl &root)
{
    if (value.isString()) {
        const QString version = value.toString().trimmed();
        if (!isPluginSemVerV1(version))
            return std::nullopt;
        return RegistryVersionInfo{version, defaultManifestUrl(root, id, version), defaultTargets};
    }
    if (!value.isMap())
        return std::nullopt;
    const QCborMap o = value.toMap();
    // "name" comes last, so it counts only when the other two are blank, and it must still pass
    // the version check below.
    const QString version = readString(o, {u"latestVersion", u"version", u"name"});
    if (!isPluginSemVerV1(version))
        return std::nullopt;
    RegistryVersionInfo info{version, QString(), defaultTargets};
    const QString url = readUrlLike(o);
    if (url.isEmpty()) {
        info.manifestUrl = defaultManifestUrl(root, id, version);
    } else {
        const QUrl parsed(url, QUrl::TolerantMode);
        info.manifestUrl = parsed.isValid() && !parsed.isRelative() ? url
                                                                    : root.resolved(parsed).toString(QUrl::FullyEncoded);
    }
    // An empty list of its own does not widen a version to every target; the entry's targets stay
    // in force.
    const QList<PluginTarget> own = parseTargets(o);
    if (!own.isEmpty())
        info.targets = own;
    return info;
}

// Builds one entry from a map, or nothing when there is no id or no usable version. The id hint is
// the key under which the map was listed.
std::optional<PluginRegistryEntryV1> parseEntry(const QCborValue &value, const QString &idHint, const QUrl &root)
{
    if (!value.isMap())
        return std::nullopt;
    const QCborMap o = value.toMap();
    PluginRegistryEntryV1 entry;
    // A key from the enclosing map wins over an id written inside the entry.
    entry.id = idHint.isEmpty() ? readString(o, {u"id", u"pluginId"}) : idHint;
    if (entry.id.isEmpty())
        return std::nullopt;
    entry.name = readString(o, {u"name", u"title", u"displayName"});
    entry.description = readString(o, {u"description", u"summary", u"subtitle"});
    const QList<PluginTarget> defaultTargets = parseTargets(o);

    // The greatest valid version wins whatever the order of the array: of 1.9.0 and 1.10.0 it is
    // 1.10.0. On a tie the earlier one stays, because only a strictly greater version replaces it.
    std::optional<RegistryVersionInfo> chosen;
    const QCborValue versions = o.value(QStringLiteral("versions"));
    if (versions.isArray()) {
        for (const QCborValue &v : versions.toArray()) {
            std::optional<RegistryVersionInfo> info = parseVersionInfo(v, entry.id, defaultTargets, root);
            if (info && (!chosen || comparePluginSemVerV1(info->version, chosen->version) > 0))
                chosen = info;
        }
    }
    // Without a usable item in "versions", a single source is tried: "latest", else "current",
    // else the entry map itself. A "latest" that is present but not usable drops the entry;
    // "current" is not tried after it.
    if (!chosen) {
        QCborValue source = o.value(QStringLiteral("latest"));
        if (!isPresent(source))
            source = o.value(QStringLiteral("current"));
        if (!isPresent(source))
            source = value;
        chosen = parseVersionInfo(source, entry.id, defaultTargets, root);
    }
    if (!chosen || chosen->manifestUrl.isEmpty())
        return std::nullopt;
    entry.version = chosen->version;
    entry.manifestUrl = chosen->manifestUrl;
    entry.targets = chosen->targets;
    return entry;
}

// Keeps the candidates' order and leaves out those that give no entry.
QList<PluginRegistryEntryV1> parseCandidates(const QList<std::pair<QCborValue, QString>> &candidates, const QUrl &root)
{
    QList<PluginRegistryEntryV1> out;
    for (const auto &[value, hint] : candidates) {
        if (auto entry = parseEntry(value, hint, root))
            out.append(*entry);
    }
    return out;
}

} // namespace

// Built with the default limits on the first call and shared from then on.
PluginRegistryServiceV1 &PluginRegistryServiceV1::instance()
{
    static PluginRegistryServiceV1 service;
    return service;
}

// Accepts a plain array of entries, a map with a well-known list member, or a map from id to
// entry. Any other JSON gives an empty list, which fetchRegistryFromUrl reports as an error.
QList<PluginRegistryEntryV1> PluginRegistryServiceV1::parseRegistryEntries(const QCborValue &json, const QUrl &registryUrl)
{
    const QUrl root = pluginDirectoryUrl(registryUrl);
    QList<std::pair<QCborValue, QString>> candidates;
    if (json.isArray()) {
        for (const QCborValue &v : json.toArray())
            candidates.append({v, QString()});
        return parseCandidates(candidates, root);
    }
    if (!json.isMap())
        return {};
    const QCborMap top = json.toMap();
    // The first member that yields at least one entry is the whole result; lists under different
    // members are not merged.
    for (QStringView member : {u"plugins", u"items", u"entries", u"registry", u"data"}) {
        const QCborValue value = top.value(member.toString());
        candidates.clear();
        if (value.isArray()) {
            for (const QCborValue &v : value.toArray())
                candidates.append({v, QString()});
        } else if (value.isMap()) {
            const QCborMap map = value.toMap();
            // A key that is not text leaves the hint empty, so such an entry must carry its own
            // id.
            for (auto it = map.begin(); it != map.end(); ++it)
                candidates.append({it.value(), it.key().isString() ? it.key().toString().trimmed() : QString()});
        }
        QList<PluginRegistryEntryV1> entries = parseCandidates(candidates, root);
        if (!entries.isEmpty())
            return entries;
    }
    // Last resort: the top-level map is itself keyed by id, as in {"x": {"version": "1.0.0"}}.
    // Members that are not maps are dropped by parseEntry.
    candidates.clear();
    for (auto it = top.begin(); it != top.end(); ++it) {
        const QString key = it.key().isString() ? it.key().toString().trimmed() : QString();
        if (!key.isEmpty())
            candidates.append({it.value(), key});
    }
    return parseCandidates(candidates, root);
}

std::optional<QUrl> PluginRegistryServiceV1::deriveRegistryUrl(const QUrl &manifestUrl)
{
    return pluginSourceFileUrl(manifestUrl, u"registry.json");
}

QCoro::Task<QList<PluginRegistryEntryV1>> PluginRegistryServiceV1::fetchRegistryFromUrl(QString url) const
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        throw PluginInstallException(QStringLiteral("registry.json 下载链接不是合法 URL"));
    // Normalized before parsing, so relative manifest URLs resolve against the address the bytes
    // really come from, not against a web page.
    const QUrl registryUrl = normalizePluginRemoteUriV1(parsed);

    const std::unique_ptr<HttpClient> client = createPluginHttpClient(m_limits);
    const QByteArray bytes = co_await downloadPluginBytes(*client, registryUrl, m_limits);
    const std::optional<QCborValue> json = parsePluginJson(bytes);
    if (!json)
        throw PluginInstallException(QStringLiteral("registry.json 格式错误，链接可能不是原始 JSON 文件"));
    const QList<PluginRegistryEntryV1> entries = parseRegistryEntries(*json, registryUrl);
    if (entries.isEmpty())
        throw PluginInstallException(QStringLiteral("registry.json 未发现可安装插件"));

    // The hash holds positions in the result list. A greater version replaces its predecessor in
    // place, so the positions stay right; for equal versions the first entry stays.
    QList<PluginRegistryEntryV1> unique;
    QHash<QString, qsizetype> indexById;
    for (const PluginRegistryEntryV1 &entry : entries) {
        const auto found = indexById.constFind(entry.id);
        if (found == indexById.constEnd()) {
            indexById.insert(entry.id, unique.size());
            unique.append(entry);
        } else if (comparePluginSemVerV1(entry.version, unique[*found].version) > 0) {
            unique[*found] = entry;
        }
    }
    // Sorting comes last because it makes the positions in indexById stale. The id in the key
    // settles the order of equal names.
    sortByKey(unique, [](const PluginRegistryEntryV1 &e) { return std::pair(e.displayName().toLower(), e.id); });
    co_return unique;
}

// Nothing means no registry could be derived, no matching entry or no newer version. A failed
// download or an unusable registry throws instead, so callers can tell the two apart.
QCoro::Task<std::optional<PluginRegistryEntryV1>> PluginRegistryServiceV1::checkUpdate(InstalledPluginV1 plugin) const
{
    const QUrl manifestUrl(plugin.manifestUrl, QUrl::StrictMode);
    if (!manifestUrl.isValid())
        co_return std::nullopt;
    const std::optional<QUrl> registryUrl = deriveRegistryUrl(manifestUrl);
    if (!registryUrl)
        co_return std::nullopt;
    const QString registryText = registryUrl->toString(QUrl::FullyEncoded);
    const QList<PluginRegistryEntryV1> entries = co_await fetchRegistryFromUrl(registryText);
    const PluginTarget target = currentPluginTarget();
    for (const PluginRegistryEntryV1 &entry : entries) {
        if (entry.id != plugin.id || !(entry.targets.isEmpty() || entry.targets.contains(target)))
            continue;
        if (comparePluginSemVerV1(entry.version, plugin.version) > 0)
            co_return entry;
        // Ids are unique in the fetched list, so the first match decides and the search ends.
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

} // namespace tavimo
