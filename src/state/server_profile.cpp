/*
 * Converts a saved server between its JSON form and the struct, and looks after its per-route
 * remarks. Reading goes through small readers that turn a missing or null value into an empty
 * default and throw FormatError when a list or object field holds another kind. Writing builds one
 * QJsonObject first; the text form then takes its values from that object in a fixed key order,
 * except the remarks, which come straight from the field. The remark methods treat the list of
 * pairs as a small map keyed by the exact URL.
 */
#include "state/server_profile.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/services/json_fields.h"

#include <QJsonArray>

namespace tavimo {

namespace {

constexpr QLatin1StringView record("ServerProfile");

// Does not return, so a reader can call it in a bare if and carry on below knowing that the kind
// is right.
[[noreturn]] void wrongKind(QLatin1StringView key, QLatin1StringView kind)
{
    throw FormatError(QString(u"Invalid " + record + u" JSON: \"" + key + u"\" is not " + kind));
}

// QJsonObject::value gives Undefined for a missing key, while toJson writes unset fields as null.
// Both must count as "not set", or a profile written here could not be read back.
bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

// Takes a whole number as it is and otherwise parses the trimmed text form in base 10, so the text
// " 401 " gives 401. Text that is no int gives none instead of an error, so a bad code does not
// stop the profile from loading.
std::optional<int> readErrorCode(const QJsonValue &v)
{
    if (absent(v))
        return std::nullopt;
    if (json::isWhole(v))
        return int(v.toInteger());
    bool ok = false;
    const int parsed = trimText(json::textForm(v)).toInt(&ok, 10);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

// Keeps the first of equal entries, so ["a", "b", "a"] becomes a, b. One entry that is not a
// string refuses the whole profile.
QStringList readHiddenLibraries(const QJsonValue &v)
{
    if (absent(v))
        return {};
    if (!v.isArray())
        wrongKind(QLatin1StringView("hiddenLibraries"), QLatin1StringView("a list"));
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            wrongKind(QLatin1StringView("hiddenLibraries"), QLatin1StringView("a list of texts"));
        if (!out.contains(e.toString()))
            out.append(e.toString());
    }
    return out;
}

// Only the outer kind is strict: a remark that is not a string is taken in its text form.
QList<std::pair<QString, QString>> readDomainRemarks(const QJsonValue &v)
{
    if (absent(v))
        return {};
    if (!v.isObject())
        wrongKind(QLatin1StringView("domainRemarks"), QLatin1StringView("an object"));
    QList<std::pair<QString, QString>> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.append({it.key(), json::textForm(it.value())});
    return out;
}

// Entries that are not objects are skipped, unlike in readHiddenLibraries, where a wrong entry
// throws.
QList<CustomDomain> readCustomDomains(const QJsonValue &v)
{
    if (absent(v))
        return {};
    if (!v.isArray())
        wrongKind(QLatin1StringView("customDomains"), QLatin1StringView("a list"));
    QList<CustomDomain> out;
    for (const QJsonValue &e : v.toArray()) {
        if (e.isObject())
            out.append(CustomDomain::fromJson(e.toObject()));
    }
    return out;
}

// Writes an unset field as null, so that its key is still present in the object.
QJsonValue optional(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

} // namespace

ServerProfile ServerProfile::fromJson(const QJsonObject &json)
{
    auto text = [&json](const char *key) { return json::text(json, QLatin1StringView(key), record); };
    auto optText = [&json](const char *key) { return json::optText(json, QLatin1StringView(key), record); };

    ServerProfile p;
    p.id = text("id");
    p.serverType = mediaServerTypeFromId(json::textForm(json.value(QLatin1StringView("serverType"))));
    p.username = text("username");
    p.name = text("name");
    p.remark = optText("remark");
    p.iconUrl = optText("iconUrl");
    p.baseUrl = text("baseUrl");
    p.token = text("token");
    p.userId = text("userId");
    // The same fallback as the member's default, so a profile stored without the key behaves like
    // a new one.
    p.apiPrefix = optText("apiPrefix").value_or(QStringLiteral("emby"));
    p.plexMachineIdentifier = optText("plexMachineIdentifier");
    p.lastErrorCode = readErrorCode(json.value(QLatin1StringView("lastErrorCode")));
    p.lastErrorMessage = optText("lastErrorMessage");
    p.hiddenLibraries = readHiddenLibraries(json.value(QLatin1StringView("hiddenLibraries")));
    p.domainRemarks = readDomainRemarks(json.value(QLatin1StringView("domainRemarks")));
    p.customDomains = readCustomDomains(json.value(QLatin1StringView("customDomains")));
    return p;
}

// Without the token its key is left out altogether rather than written empty, which is also how
// toJsonText knows to skip it.
QJsonObject ServerProfile::toJson(bool withToken) const
{
    QJsonObject remarks;
    for (const auto &[url, remark] : domainRemarks)
        remarks.insert(url, remark);
    QJsonArray domains;
    for (const CustomDomain &d : customDomains)
        domains.append(d.toJson());
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("serverType"), toId(serverType)},
        {QStringLiteral("username"), username},
        {QStringLiteral("name"), name},
        {QStringLiteral("remark"), optional(remark)},
        {QStringLiteral("iconUrl"), optional(iconUrl)},
        {QStringLiteral("baseUrl"), baseUrl},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("apiPrefix"), apiPrefix},
        {QStringLiteral("plexMachineIdentifier"), optional(plexMachineIdentifier)},
        {QStringLiteral("lastErrorCode"), lastErrorCode ? QJsonValue(*lastErrorCode) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lastErrorMessage"), optional(lastErrorMessage)},
        {QStringLiteral("hiddenLibraries"), QJsonArray::fromStringList(hiddenLibraries)},
        {QStringLiteral("domainRemarks"), remarks},
        {QStringLiteral("customDomains"), domains},
    };
    if (withToken)
        o.insert(QStringLiteral("token"), token);
    return o;
}

// Walks the fixed key list and takes the values from toJson. A key added to toJson must be added
// to this list too, or it will not reach the text.
QByteArray ServerProfile::toJsonText(bool withToken) const
{
    const QJsonObject o = toJson(withToken);
    static const char *const order[] = {"id", "serverType", "username", "name", "remark", "iconUrl",
                                        "baseUrl", "token", "userId", "apiPrefix", "plexMachineIdentifier",
                                        "lastErrorCode", "lastErrorMessage", "hiddenLibraries", "domainRemarks",
                                        "customDomains"};
    QList<std::pair<QString, QByteArray>> pairs;
    for (const char *key : order) {
        const QString k = QString::fromLatin1(key);
        if (k == u"domainRemarks") {
            // Insertion order, which QJsonObject would lose.
            QList<std::pair<QString, QByteArray>> remarks;
            for (const auto &[url, remark] : domainRemarks)
                remarks.append({url, json::encode(remark)});
            // Needs no contains() check, since toJson writes this key in each case; an empty list
            // gives an empty object.
            pairs.append({k, json::orderedObject(remarks)});
        } else if (o.contains(k)) {
            pairs.append({k, json::encode(o.value(k))});
        }
    }
    return json::orderedObject(pairs);
}

// Compares the URL character by character, without normalizing it. None means that there is no
// entry; an entry with an empty remark still returns that empty text.
std::optional<QString> ServerProfile::domainRemark(const QString &url) const
{
    for (const auto &[key, remark] : domainRemarks) {
        if (key == url)
            return remark;
    }
    return std::nullopt;
}

// Replaces an existing remark in place, so its position in the list stays the same, and appends
// only an unknown URL. This keeps a URL from getting a second entry.
void ServerProfile::setDomainRemark(const QString &url, const QString &remark)
{
    for (auto &entry : domainRemarks) {
        if (entry.first == url) {
            entry.second = remark;
            return;
        }
    }
    domainRemarks.append({url, remark});
}

void ServerProfile::removeDomainRemark(const QString &url)
{
    domainRemarks.removeIf([&url](const auto &entry) { return entry.first == url; });
}

} // namespace tavimo
