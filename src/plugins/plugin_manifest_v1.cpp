/*
 * Turns the bytes of a plugin manifest into a PluginManifestV1, throwing at the first check that
 * fails, so a caller gets a whole manifest or none. PluginManifestV1::fromBytes drives the parse:
 * it checks the versions and the identity texts, then reads the targets, because the entry scripts
 * and the contributions are both judged against them. Permissions, files and contributions follow,
 * with one helper per JSON object. The cross-checks between scripts, icons and the file list come
 * last, once all of these are filled in. After parsing, PluginEntryV1 answers which script belongs
 * to a target. No state is kept between parses.
 */
#include "plugins/plugin_manifest_v1.h"

#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_paths.h"
#include "plugins/plugin_sem_ver.h"

#include <QCborArray>
#include <QCborMap>
#include <QSet>

namespace tavimo {

namespace {

// Being [[noreturn]], it lets the checks below read as plain guards: the code after a failed test
// never runs, and half-filled objects are discarded as the exception unwinds.
[[noreturn]] void fail(const QString &message)
{
    throw PluginInstallException(message);
}

// Accepts exactly 64 characters, the hex form of a SHA-256 digest: 32 bytes at 2 digits each. The
// explicit ranges admit ASCII only, whereas QChar::isDigit() would also pass digits of other
// scripts. Uppercase fails, so callers lowercase first.
bool isLowerHex64(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// "targets" of a page or slot; kind is "pages" or "slots".
QList<PluginTarget> contributionTargets(const QCborMap &object, QStringView kind,
                                        const QList<PluginTarget> &manifestTargets)
{
    // A missing key reads as undefined. Both that and an explicit null mean the page or slot
    // inherits every target of the manifest.
    const QCborValue raw = object.value(QStringLiteral("targets"));
    if (raw.isUndefined() || raw.isNull())
        return manifestTargets;
    const QString prefix = u"manifest.contributions." + kind + u"[].targets ";
    if (!raw.isArray())
        fail(prefix + u"格式错误（不是数组）");
    const QList<PluginTarget> targets =
        pluginTargetsFromNames(pluginJsonTextElements(raw.toArray(), u"contribution targets[]"));
    // A list that yields no target is an error, not a request to inherit; only leaving the key out
    // or writing null does that.
    if (targets.isEmpty())
        fail(prefix + u"格式错误");
    // A contribution may narrow the manifest's targets but not widen them. With manifest targets
    // Tv and Pc, a page naming Pc passes, while one naming Pc and Mobile fails on Mobile.
    for (PluginTarget t : targets) {
        if (!manifestTargets.contains(t))
            fail(prefix + u"必须是 manifest.targets 的子集");
    }
    return targets;
}

// Reads all the texts first and tests them afterwards, so the page is returned only when every
// required text is non-empty. The id and route are checked here for this page alone;
// PluginContributionsV1::fromJson compares them across pages.
PluginPageContributionV1 parsePage(const QCborValue &value, const QList<PluginTarget> &manifestTargets)
{
    if (!value.isMap())
        fail(QStringLiteral("manifest.contributions.pages[] 格式错误（不是对象）"));
    const QCborMap o = value.toMap();
    PluginPageContributionV1 page;
    page.id = pluginJsonText(o.value(QStringLiteral("id")), u"pages[].id");
    page.title = pluginJsonText(o.value(QStringLiteral("title")), u"pages[].title");
    page.route = pluginJsonText(o.value(QStringLiteral("route")), u"pages[].route");
    page.render = pluginJsonText(o.value(QStringLiteral("render")), u"pages[].render");
    page.onEvent = pluginJsonText(o.value(QStringLiteral("onEvent")), u"pages[].onEvent");
    const QString icon = pluginJsonText(o.value(QStringLiteral("icon")), u"pages[].icon");
    // Only their types are checked; they have no effect.
    pluginJsonInt(o.value(QStringLiteral("order")), u"pages[].order");
    pluginJsonBool(o.value(QStringLiteral("entry")), u"pages[].entry");

    if (page.id.isEmpty())
        fail(QStringLiteral("manifest.contributions.pages[].id 不能为空"));
    if (page.title.isEmpty())
        fail(QStringLiteral("manifest.contributions.pages[].title 不能为空"));
    if (page.route.isEmpty())
        fail(QStringLiteral("manifest.contributions.pages[].route 不能为空"));
    // The leading slash and the trailing one are both part of the prefix, so "/plugin" and
    // "/plugins/a" fail. The prefix alone, "/plugin/", passes this test.
    if (!page.route.startsWith(u"/plugin/"))
        fail(QStringLiteral("manifest.contributions.pages[].route 必须以 /plugin/ 开头"));
    if (page.render.isEmpty())
        fail(QStringLiteral("manifest.contributions.pages[].render 不能为空"));
    if (page.onEvent.isEmpty())
        fail(QStringLiteral("manifest.contributions.pages[].onEvent 不能为空"));
    // The icon is optional. An empty text leaves page.icon unset, which the file-list check at the
    // end of fromBytes relies on to skip the page.
    if (!icon.isEmpty()) {
        validateRelativePath(icon);
        page.icon = icon;
    }
    page.targets = contributionTargets(o, u"pages", manifestTargets);
    return page;
}

// Works like parsePage, but the slot must also name a place the host knows. The title is required
// yet not stored in the result, so it can't be read back from the parsed slot.
PluginSlotContributionV1 parseSlot(const QCborValue &value, const QList<PluginTarget> &manifestTargets)
{
    if (!value.isMap())
        fail(QStringLiteral("manifest.contributions.slots[] 格式错误（不是对象）"));
    const QCborMap o = value.toMap();
    PluginSlotContributionV1 slot;
    slot.id = pluginJsonText(o.value(QStringLiteral("id")), u"slots[].id");
    const QString title = pluginJsonText(o.value(QStringLiteral("title")), u"slots[].title");
    slot.slotId = pluginJsonText(o.value(QStringLiteral("slotId")), u"slots[].slotId");
    slot.render = pluginJsonText(o.value(QStringLiteral("render")), u"slots[].render");
    slot.onEvent = pluginJsonText(o.value(QStringLiteral("onEvent")), u"slots[].onEvent");
    // A priority that is left out counts as 0.
    slot.priority = pluginJsonInt(o.value(QStringLiteral("priority")), u"slots[].priority").value_or(0);

    if (slot.id.isEmpty())
        fail(QStringLiteral("manifest.contributions.slots[].id 不能为空"));
    if (title.isEmpty())
        fail(QStringLiteral("manifest.contributions.slots[].title 不能为空"));
    if (slot.slotId.isEmpty())
        fail(QStringLiteral("manifest.contributions.slots[].slotId 不能为空"));
    // The match is exact and case-sensitive. A new host slot has to be added to pluginSlotIdsV1
    // before any manifest naming it can be parsed.
    if (std::find(std::begin(pluginSlotIdsV1), std::end(pluginSlotIdsV1), slot.slotId) == std::end(pluginSlotIdsV1))
        fail(u"manifest.contributions.slots[].slotId 不受宿主 V1 支持：" + slot.slotId);
    if (slot.render.isEmpty())
        fail(QStringLiteral("manifest.contributions.slots[].render 不能为空"));
    if (slot.onEvent.isEmpty())
        fail(QStringLiteral("manifest.contributions.slots[].onEvent 不能为空"));
    slot.targets = contributionTargets(o, u"slots", manifestTargets);
    return slot;
}

// Lenient about shape, unlike the other helpers: if "permissions" or its "network" member is
// absent or not an object, the result keeps its defaults and nothing fails.
PluginPermissionsV1 parsePermissions(const QCborValue &value)
{
    PluginPermissionsV1 out;
    if (!value.isMap())
        return out;
    const QCborValue network = value.toMap().value(QStringLiteral("network"));
    if (!network.isMap())
        return out;
    const QCborMap n = network.toMap();
    out.network.enabled = pluginJsonBool(n.value(QStringLiteral("enabled")), u"permissions.network.enabled").value_or(false);
    const QCborValue domains = n.value(QStringLiteral("domains"));
    // Domains are collected whether or not network access is enabled, so code that reads the list
    // must look at the enabled flag too. A value that is not an array is ignored, and empty names
    // are dropped.
    if (domains.isArray()) {
        for (const QString &d : pluginJsonTextElements(domains.toArray(), u"permissions.network.domains[]")) {
            if (!d.isEmpty())
                out.network.domains.append(d);
        }
    }
    return out;
}

PluginFileEntryV1 parseFile(const QCborValue &value)
{
    if (!value.isMap())
        fail(QStringLiteral("manifest.files[] 格式错误（不是对象）"));
    const QCborMap o = value.toMap();
    PluginFileEntryV1 file;
    file.path = pluginJsonText(o.value(QStringLiteral("path")), u"files[].path");
    if (file.path.isEmpty())
        fail(QStringLiteral("manifest.files[].path 不能为空"));
    const QCborValue size = o.value(QStringLiteral("size"));
    // isInteger() has to come first, because toInteger() cuts a double down to a whole number:
    // 12.5 would pass as 12. Zero is allowed, so empty files can be listed.
    if (!size.isInteger() || size.toInteger() < 0)
        fail(QStringLiteral("manifest.files[].size 格式错误"));
    file.size = size.toInteger();
    // Lowercased before the check, so a digest written in uppercase is accepted and the stored one
    // is always lowercase.
    file.sha256 = pluginJsonText(o.value(QStringLiteral("sha256")), u"files[].sha256").toLower();
    if (!isLowerHex64(file.sha256))
        fail(QStringLiteral("manifest.files[].sha256 格式错误（需 64 位小写十六进制）"));
    validateRelativePath(file.path);
    return file;
}

} // namespace

// Returns a reference into this entry, so it must not outlive the object. Pc leaves the switch and
// shares the final return, which also gives the function a result for any value without a case.
const std::optional<PluginEntryTargetV1> &PluginEntryV1::member(PluginTarget target) const
{
    switch (target) {
    case PluginTarget::Tv:
        return tv;
    case PluginTarget::Mobile:
        return mobile;
    case PluginTarget::Pc:
        break;
    }
    return pc;
}

PluginEntryTargetV1 PluginEntryV1::entryForTarget(PluginTarget target) const
{
    // The optional is empty when the manifest did not declare the target, and that is reported as
    // unsupported. Callers who want to test without an exception use member().
    const auto &entry = member(target);
    if (!entry)
        throw PluginInstallException(u"插件不支持当前端：" + pluginTargetName(target));
    return *entry;
}

// Contributions are optional: a value that is not an object gives an empty result, and "pages" or
// "slots" that is not an array is skipped. Once an array is present, though, one bad element fails
// the whole manifest.
PluginContributionsV1 PluginContributionsV1::fromJson(const QCborValue &json, const QList<PluginTarget> &manifestTargets)
{
    PluginContributionsV1 out;
    if (!json.isMap())
        return out;
    const QCborMap o = json.toMap();
    const QCborValue pages = o.value(QStringLiteral("pages"));
    const QCborValue slotList = o.value(QStringLiteral("slots"));
    if (pages.isArray()) {
        for (const QCborValue &p : pages.toArray())
            out.pages.append(parsePage(p, manifestTargets));
    }
    if (slotList.isArray()) {
        for (const QCborValue &s : slotList.toArray())
            out.slotContributions.append(parseSlot(s, manifestTargets));
    }

    // Page ids, page routes and slot ids are each kept in their own set, so a page and a slot may
    // share an id, while two pages may share neither id nor route.
    QSet<QString> pageIds;
    QSet<QString> routes;
    for (const PluginPageContributionV1 &page : std::as_const(out.pages)) {
        if (pageIds.contains(page.id))
            fail(u"manifest.contributions.pages[].id 不能重复：" + page.id);
        pageIds.insert(page.id);
        if (routes.contains(page.route))
            fail(u"manifest.contributions.pages[].route 不能重复：" + page.route);
        routes.insert(page.route);
    }
    QSet<QString> slotIds;
    for (const PluginSlotContributionV1 &slot : std::as_const(out.slotContributions)) {
        if (slotIds.contains(slot.id))
            fail(u"manifest.contributions.slots[].id 不能重复：" + slot.id);
        slotIds.insert(slot.id);
    }
    return out;
}

PluginManifestV1 PluginManifestV1::fromBytes(const QByteArray &bytes)
{
    // 1-2: strict UTF-8 JSON object.
    const std::optional<QCborValue> doc = parsePluginJson(bytes);
    if (!doc)
        fail(QStringLiteral("manifest.json 格式错误，链接可能不是原始 JSON 文件"));
    if (!doc->isMap())
        fail(QStringLiteral("manifest.json 顶层格式错误（不是对象）"));
    const QCborMap json = doc->toMap();

    // 3-4: written integers only; 1.0 or "1" is not the integer 1.
    const QCborValue schema = json.value(QStringLiteral("schemaVersion"));
    if (!schema.isInteger() || schema.toInteger() != 1)
        fail(QStringLiteral("仅支持 schemaVersion=1"));
    const QCborValue api = json.value(QStringLiteral("apiVersion"));
    if (!api.isInteger() || api.toInteger() != 1)
        fail(QStringLiteral("仅支持 apiVersion=1"));

    // 5-10
    PluginManifestV1 m;
    m.id = pluginJsonText(json.value(QStringLiteral("id")), u"id");
    m.name = pluginJsonText(json.value(QStringLiteral("name")), u"name");
    m.description = pluginJsonText(json.value(QStringLiteral("description")), u"description");
    m.version = pluginJsonText(json.value(QStringLiteral("version")), u"version");
    m.minHostVersion = pluginJsonText(json.value(QStringLiteral("minHostVersion")), u"minHostVersion");
    if (!validPluginId(m.id))
        fail(QStringLiteral("manifest.id 格式错误（建议反向域名，如 com.example.plugin）"));
    if (m.name.isEmpty())
        fail(QStringLiteral("manifest.name 不能为空"));
    if (m.description.isEmpty())
        fail(QStringLiteral("manifest.description 不能为空"));
    // The version names a directory, so a suffix such as "-/../x" must not reach the disk.
    if (!isPluginSemVerV1(m.version) || !isSafePluginDirName(m.version))
        fail(u"manifest.version 不是合法 SemVer：" + m.version);
    // Only the form is tested; this parse does not compare the value with the running host's
    // version.
    if (!isPluginSemVerV1(m.minHostVersion))
        fail(u"manifest.minHostVersion 不是合法 SemVer：" + m.minHostVersion);

    // 11
    const QCborValue targets = json.value(QStringLiteral("targets"));
    if (!targets.isArray())
        fail(QStringLiteral("manifest.targets 格式错误（不是数组）"));
    // Must be filled before the entry and contributions are read, since both take m.targets as the
    // list of what is allowed.
    m.targets = pluginTargetsFromNames(pluginJsonTextElements(targets.toArray(), u"targets[]"));
    if (m.targets.isEmpty())
        fail(QStringLiteral("manifest.targets 不能为空"));

    // 12: members of undeclared targets are never read.
    const QCborValue entry = json.value(QStringLiteral("entry"));
    if (!entry.isMap())
        fail(QStringLiteral("manifest.entry 格式错误（不是对象）"));
    // Walks the fixed list instead of m.targets, so the order in which the manifest names its
    // targets does not affect which error comes first.
    for (PluginTarget target : allPluginTargets) {
        if (!m.targets.contains(target))
            continue;
        const QCborValue member = entry.toMap().value(pluginTargetName(target));
        if (!member.isMap())
            fail(QStringLiteral("manifest.entry.<target> 格式错误（不是对象）"));
        const QString script = pluginJsonText(member.toMap().value(QStringLiteral("script")), u"entry.script");
        if (script.isEmpty())
            fail(QStringLiteral("manifest.entry.<target>.script 不能为空"));
        validateRelativePath(script);
        const PluginEntryTargetV1 value{script};
        // Mirrors the switch in PluginEntryV1::member. A new target needs a case in both, or
        // member() would answer with the pc entry for it.
        switch (target) {
        case PluginTarget::Tv: m.entry.tv = value; break;
        case PluginTarget::Mobile: m.entry.mobile = value; break;
        case PluginTarget::Pc: m.entry.pc = value; break;
        }
    }

    // 13-15
    m.permissions = parsePermissions(json.value(QStringLiteral("permissions")));
    const QCborValue files = json.value(QStringLiteral("files"));
    if (!files.isArray() || files.toArray().isEmpty())
        fail(QStringLiteral("manifest.files 不能为空"));
    for (const QCborValue &f : files.toArray())
        m.files.append(parseFile(f));
    m.contributions = PluginContributionsV1::fromJson(json.value(QStringLiteral("contributions")), m.targets);

    // 16-17
    QSet<QString> paths;
    // Gathers the listed paths for the two checks below. They compare exact text, so a script
    // "Main.js" is not satisfied by a file "main.js".
    for (const PluginFileEntryV1 &f : std::as_const(m.files))
        paths.insert(f.path);
    for (PluginTarget target : allPluginTargets) {
        const auto &e = m.entry.member(target);
        // Undeclared targets have no entry and are passed over. For the others, an unlisted script
        // would leave the plugin with an entry point that has no size or digest in the manifest.
        if (e && !paths.contains(e->script))
            fail(u"入口脚本未出现在 files[]：" + e->script);
    }
    for (const PluginPageContributionV1 &page : std::as_const(m.contributions.pages)) {
        if (page.icon && !paths.contains(*page.icon))
            fail(u"页面图标未出现在 files[]：" + *page.icon);
    }
    return m;
}

} // namespace tavimo
