/*
 * Reads the various shapes a block list may take into a flat list of rules, and tests a plugin
 * against one rule. parseBlockRules locates the container, then passes arrays to fromItems and
 * objects to fromIdMap, which build rules directly or through BlockRule::tryFromJson. Throughout,
 * an absent version or target set means no restriction, so a rule that names none applies to
 * everything under its id.
 */
#include "plugins/block_rule.h"

#include "plugins/plugin_install_exception.h"
#include "plugins/plugin_json.h"
#include "plugins/plugin_paths.h"
#include "plugins/plugin_remote_uri.h"

#include <QCborArray>
#include <QCborMap>

namespace tavimo {

namespace {

// The order is the precedence: at both levels the search stops at the first name with a usable
// value.
constexpr QStringView listMembers[] = {u"blocked", u"rules", u"plugins", u"items", u"blocklist", u"blockList"};

// A text gives itself trimmed, an array its trimmed non-blank texts; blank results give nothing.
std::optional<QSet<QString>> stringSet(const QCborValue &value, QStringView member)
{
    QSet<QString> out;
    if (value.isString()) {
        const QString s = value.toString().trimmed();
        if (!s.isEmpty())
            out.insert(s);
    } else if (value.isArray()) {
        for (const QString &s : pluginJsonTextElements(value.toArray(), member)) {
            if (!s.isEmpty())
                out.insert(s);
        }
    }
    // An empty set would match nothing, whereas an absent one matches everything. So "versions":
    // [] blocks every version, and " 1.0 " gives the set {"1.0"}.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

BlockRule everyVersion(const QString &id, std::optional<QString> reason = std::nullopt)
{
    BlockRule rule;
    rule.id = id;
    rule.reason = std::move(reason);
    return rule;
}

QList<BlockRule> fromItems(const QCborArray &items)
{
    QList<BlockRule> out;
    // An item that yields no rule is skipped without discarding the others.
    for (const QCborValue &item : items) {
        if (auto rule = BlockRule::tryFromJson(item))
            out.append(*rule);
    }
    return out;
}

// The map key's id wins over any "id" or "pluginId" inside the object.
QCborMap mergeBlockRuleMap(const QString &id, const QCborMap &object)
{
    QCborMap out;
    out[QStringLiteral("id")] = id;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.key().isString())
            continue;
        // Keys are trimmed, so " versions " is found as "versions"; if two keys become equal, the
        // later one wins.
        const QString key = it.key().toString().trimmed();
        if (key.isEmpty() || key == u"id" || key == u"pluginId")
            continue;
        out[key] = it.value();
    }
    return out;
}

// Each key is a plugin id and its value narrows the block: a text gives the reason, an array
// versions or rule objects, an object a single rule. Other values such as null or a number block
// every version.
QList<BlockRule> fromIdMap(const QCborMap &map)
{
    QList<BlockRule> out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.key().isString())
            continue;
        const QString id = it.key().toString().trimmed();
        // Entries with other keys are passed over, so they don't become rules.
        if (!validPluginId(id))
            continue;
        const QCborValue value = it.value();
        if (value.isBool()) {
            // False lists the id without blocking it.
            if (value.toBool())
                out.append(everyVersion(id));
        } else if (value.isString()) {
            const QString reason = value.toString().trimmed();
            out.append(everyVersion(id, reason.isEmpty() ? std::nullopt : std::optional(reason)));
        } else if (value.isArray()) {
            const QCborArray array = value.toArray();
            // all_of is true for an empty array, so [] also comes here, gets no version set and
            // blocks every version.
            const bool allTexts = std::all_of(array.begin(), array.end(), [](const QCborValue &v) { return v.isString(); });
            if (allTexts) {
                BlockRule rule = everyVersion(id);
                rule.versions = stringSet(value, u"blocked versions[]");
                out.append(rule);
                continue;
            }
            // The size shows afterwards whether any element gave a rule. An array such as [1, 2]
            // gives none and falls back to blocking every version.
            qsizetype before = out.size();
            for (const QCborValue &element : array) {
                if (!element.isMap())
                    continue;
                if (auto rule = BlockRule::tryFromJson(mergeBlockRuleMap(id, element.toMap())))
                    out.append(*rule);
            }
            if (out.size() == before)
                out.append(everyVersion(id));
        } else if (value.isMap()) {
            if (auto rule = BlockRule::tryFromJson(mergeBlockRuleMap(id, value.toMap())))
                out.append(*rule);
        } else {
            out.append(everyVersion(id));
        }
    }
    return out;
}

// An array is a list of rule items, an object an id map, anything else adds nothing.
QList<BlockRule> fromListOrMap(const QCborValue &value)
{
    if (value.isArray())
        return fromItems(value.toArray());
    if (value.isMap())
        return fromIdMap(value.toMap());
    return {};
}

bool isListOrMap(const QCborValue &v)
{
    return v.isArray() || v.isMap();
}

// The noreturn mark lets parseBlockRules end in this call without returning a value.
[[noreturn]] void unrecognised()
{
    throw PluginInstallException(QStringLiteral("blocked.json 格式无法识别"));
}

} // namespace

std::optional<BlockRule> BlockRule::tryFromJson(const QCborValue &json)
{
    if (json.isString()) {
        const QString id = json.toString().trimmed();
        if (id.isEmpty())
            return std::nullopt;
        return everyVersion(id);
    }
    if (!json.isMap())
        return std::nullopt;
    const QCborMap o = json.toMap();
    // The choice goes by presence, not content: an "id" that is present but gives empty text is
    // not replaced by "pluginId", and the item yields no rule.
    const QCborValue idValue = o.value(QStringLiteral("id"));
    const QString id = isPresent(idValue) ? pluginJsonText(idValue, u"blocked id")
                                          : pluginJsonText(o.value(QStringLiteral("pluginId")), u"blocked pluginId");
    if (id.isEmpty())
        return std::nullopt;
    BlockRule rule;
    rule.id = id;
    const QCborValue versions = o.value(QStringLiteral("versions"));
    // The plural name wins and the singular is read only in its absence. Either may hold a text or
    // an array, so "version": "1.2" gives {"1.2"}; targets work the same way.
    rule.versions = stringSet(isPresent(versions) ? versions : o.value(QStringLiteral("version")), u"blocked versions[]");
    const QCborValue targets = o.value(QStringLiteral("targets"));
    rule.targets = stringSet(isPresent(targets) ? targets : o.value(QStringLiteral("target")), u"blocked targets[]");
    const QString reason = pluginJsonText(o.value(QStringLiteral("reason")), u"blocked reason");
    if (!reason.isEmpty())
        rule.reason = reason;
    return rule;
}

// Id, target and version must all agree. Versions are compared as text, without ordering: a rule
// for "1.0" does not match "1.0.0".
bool BlockRule::matches(const QString &pluginId, const QString &version, PluginTarget target) const
{
    if (id != pluginId)
        return false;
    if (targets && !targets->contains(pluginTargetName(target)) && !targets->contains(QStringLiteral("*")))
        return false;
    if (versions && !versions->contains(QStringLiteral("*")) && !versions->contains(version))
        return false;
    return true;
}

QList<BlockRule> parseBlockRules(const QCborValue &json)
{
    if (json.isArray())
        return fromItems(json.toArray());
    if (!json.isMap())
        unrecognised();
    const QCborMap top = json.toMap();

    const QCborValue plugins = top.value(QStringLiteral("blockedPlugins"));
    const QCborValue versions = top.value(QStringLiteral("blockedVersions"));
    // One usable member of the pair is enough; the other then adds nothing if it is missing or a
    // plain value. Other members of the object are ignored in that case.
    if (isListOrMap(plugins) || isListOrMap(versions))
        return fromListOrMap(plugins) + fromListOrMap(versions);

    for (QStringView member : listMembers) {
        const QCborValue value = top.value(member.toString());
        if (value.isArray())
            return fromItems(value.toArray());
        // A plain value under a known name doesn't end the search; the next name is tried.
        if (!value.isMap())
            continue;
        const QCborMap inner = value.toMap();
        // Allows one more level of wrapping, as in {"blocked": {"plugins": [...]}}. If no inner
        // name holds a list or object, the inner object itself is taken as the id map.
        for (QStringView innerMember : listMembers) {
            const QCborValue innerValue = inner.value(innerMember.toString());
            if (isListOrMap(innerValue))
                return fromListOrMap(innerValue);
        }
        return fromIdMap(inner);
    }

    // An empty object is a valid list without rules, not an unknown format.
    if (top.isEmpty())
        return {};
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (!it.key().isString())
            continue;
        const QString key = it.key().toString().trimmed();
        // The top object may itself be the id map. One valid id with a dot is enough to accept it,
        // and fromIdMap then reads all its keys: {"a.b": true} gives a rule, while {"foo": true}
        // throws.
        if (key.contains(u'.') && validPluginId(key))
            return fromIdMap(top);
    }
    unrecognised();
}

std::optional<QUrl> deriveBlockedUrl(const QUrl &manifestUrl)
{
    return pluginSourceFileUrl(manifestUrl, u"blocked.json");
}

} // namespace tavimo
