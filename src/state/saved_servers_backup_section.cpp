/*
 * Turns the saved servers into backup entries and puts such entries back into the application
 * state. An export either copies the profiles, with tokens on request, or joins each profile with
 * a login handed in by the caller. Entries of the second kind go through logInAgain(), which signs
 * in to each server and returns entries in the form that stage() reads. An import runs in steps:
 * stage() builds the new data in m_staged while the live servers stay as they are, applyStaged()
 * moves it into memory, and persistStaged() writes that memory out. discardStaged() drops a
 * prepared import before it is applied.
 */
#include "state/saved_servers_backup_section.h"

#include "core/errors.h"
#include "core/media_server_type.h"
#include "core/trim_text.h"
#include "server_adapters/server_adapter.h"
#include "server_adapters/server_adapter_factory.h"
#include "state/app_state.h"
#include "state/backup_value_reader.h"
#include "state/server_url_rules.h"

#include <QUrl>

#include <memory>

namespace tavimo {

using R = BackupValueReader;

namespace {

// The keys of a server entry in their written order; "token" only with the secrets.
constexpr const char *serverEntryKeys[] = {
    "id", "serverType", "username", "name", "remark", "iconUrl", "baseUrl", "token", "userId", "apiPrefix",
    "plexMachineIdentifier", "lastErrorCode", "lastErrorMessage", "hiddenLibraries", "domainRemarks", "customDomains",
};

// None is written as null, so the key stays in the entry.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Route remarks keep the order in which the user added them.
OrderedJsonObject domainRemarksJson(const ServerProfile &profile)
{
    OrderedJsonObject remarks;
    for (const auto &[url, remark] : profile.domainRemarks)
        remarks.insert(url, QJsonValue(remark));
    return remarks;
}

// For the login entries only; serverEntries() takes this list from the profile's own toJson().
QJsonArray customDomainsJson(const ServerProfile &profile)
{
    QJsonArray domains;
    for (const CustomDomain &domain : profile.customDomains)
        domains.append(domain.toJson());
    return domains;
}

// Blank remark and icon texts become none here, so a restored profile holds either real text or
// nothing. The argument must be trimmed already, since only the empty string is tested.
std::optional<QString> nonEmptyOrNone(const QString &trimmed)
{
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Two addresses count as the same place when all three fields match. Port -1 means that none was
// written and the scheme has no default known here.
struct Origin
{
    QString scheme;
    QString host;
    int port = -1;
    bool operator==(const Origin &) const = default;
};

std::optional<Origin> originOf(QStringView text)
{
    const QUrl url(trimText(text.toString()));
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == u"http" ? 80 : scheme == u"https" ? 443 : -1;
    return Origin{scheme, url.host().toLower(), url.port(defaultPort)};
}

} // namespace

SavedServersBackupSection::SavedServersBackupSection(AppState &state) : m_state(state) {}

// ---- Export

QList<OrderedJsonObject> SavedServersBackupSection::serverEntries(bool withTokens) const
{
    QList<OrderedJsonObject> entries;
    for (const ServerProfile &profile : std::as_const(m_state.m_servers)) {
        const QJsonObject json = profile.toJson(withTokens);
        OrderedJsonObject entry;
        // Walking the key list rather than the JSON object fixes the written order, because
        // QJsonObject sorts its keys. For the same reason the domain remarks come from the
        // profile: through the JSON object they would lose the user's order. A key that toJson()
        // left out is skipped.
        for (const char *name : serverEntryKeys) {
            const QString key = QString::fromLatin1(name);
            if (key == u"domainRemarks")
                entry.insert(key, domainRemarksJson(profile));
            else if (json.contains(key))
                entry.insert(key, json.value(key));
        }
        entries.append(entry);
    }
    return entries;
}

QList<OrderedJsonObject> SavedServersBackupSection::serverLoginEntries(const BackupServerLogins &logins) const
{
    QList<OrderedJsonObject> entries;
    for (const ServerProfile &profile : std::as_const(m_state.m_servers)) {
        // One server without a login fails the whole export, so a partial list is never returned.
        const auto login = logins.constFind(profile.id);
        if (login == logins.cend())
            throw FormatError(u"Missing server login: " + profile.name);
        OrderedJsonObject entry;
        entry.insert(QStringLiteral("id"), profile.id);
        entry.insert(QStringLiteral("name"), profile.name);
        entry.insert(QStringLiteral("remark"), optionalText(profile.remark));
        entry.insert(QStringLiteral("iconUrl"), optionalText(profile.iconUrl));
        entry.insert(QStringLiteral("baseUrl"), profile.baseUrl);
        // The user name is trimmed but the password is not, since spaces can be part of a
        // password.
        entry.insert(QStringLiteral("username"), trimText(login->username));
        entry.insert(QStringLiteral("password"), login->password);
        entry.insert(QStringLiteral("hiddenLibraries"), QJsonArray::fromStringList(profile.hiddenLibraries));
        entry.insert(QStringLiteral("domainRemarks"), domainRemarksJson(profile));
        entry.insert(QStringLiteral("customDomains"), customDomainsJson(profile));
        entries.append(entry);
    }
    return entries;
}

// No active server is given as an empty text, which applyStaged() turns back into none.
QString SavedServersBackupSection::activeServerId() const { return m_state.m_activeServerId.value_or(QString()); }

QJsonObject SavedServersBackupSection::seriesPlaybackOverrides() const
{
    // Nested as server id, then series id, then the three index fields; stage() reads the same
    // shape.
    QJsonObject servers;
    const auto &all = m_state.m_seriesOverrides.all();
    for (auto server = all.cbegin(); server != all.cend(); ++server) {
        QJsonObject series;
        for (auto entry = server->cbegin(); entry != server->cend(); ++entry)
            series.insert(entry.key(), entry->toJson().toJsonObject());
        servers.insert(server.key(), series);
    }
    return servers;
}

// ---- Password mode

QCoro::Task<AuthResult> SavedServersBackupSection::authenticateForBackup(QString baseUrl, QString username,
                                                                       QString password, QString deviceId)
{
    const QString trimmed = trimText(baseUrl);
    if (trimmed.isEmpty())
        throw FormatError(QStringLiteral("Missing baseUrl"));
    // An address typed without a scheme is parsed a second time with https in front.
    // "nas:8096/media" first reads as scheme "nas" with no host; the second parse gives host
    // "nas", port 8096 and path "/media".
    QUrl parsed(trimmed);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        const QUrl withScheme(u"https://" + trimmed);
        if (withScheme.isValid())
            parsed = withScheme;
    }
    // Schemes other than http and https are replaced by https.
    const QString parsedScheme = parsed.scheme().toLower();
    const QString scheme =
        parsedScheme == u"http" || parsedScheme == u"https" ? parsedScheme : QStringLiteral("https");
    // An unwritten port stays none instead of becoming the scheme's default, so the adapter can
    // tell the two apart.
    const std::optional<QString> port =
        parsed.port() != -1 ? std::optional<QString>(QString::number(parsed.port())) : std::nullopt;
    // The path stays attached to the host part, because a server may live below one:
    // "nas:8096/media" gives "nas/media". A lone "/" is dropped. If no host could be parsed, the
    // trimmed text is passed on as it is.
    QString host = trimmed;
    if (!parsed.host().isEmpty()) {
        const QString path = parsed.path(QUrl::FullyEncoded);
        host = parsed.host() + (path.isEmpty() || path == u"/" ? QString() : path);
    }

    // Only the Emby login: a login entry does not say which kind of server it was.
    const std::unique_ptr<MediaServerAdapter> adapter = ServerAdapterFactory::forLogin(deviceId, MediaServerType::Emby);
    // The adapter is a local of this coroutine and so stays alive until the awaited login has
    // finished.
    auto login = adapter->authenticate(ServerLoginRequest{host, username, password, port, scheme});
    const ServerAuthSession session = co_await std::move(login);
    co_return AuthResult{session.token, session.baseUrl, session.userId, session.apiPrefix};
}

QCoro::Task<QJsonArray> SavedServersBackupSection::logInAgain(QJsonArray loginEntries, QString deviceId)
{
    // The servers are signed in to one after another, in the order of the entries.
    QJsonArray rebuilt;
    for (qsizetype i = 0; i < loginEntries.size(); ++i) {
        const QJsonValue element = loginEntries.at(i);
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QString id = trimText(R::text(entry.value(u"id")));
        const QString name = trimText(R::text(entry.value(u"name")));
        const QString remark = trimText(R::text(entry.value(u"remark")));
        const QString iconUrl = trimText(R::text(entry.value(u"iconUrl")));
        const QString baseUrl = trimText(R::text(entry.value(u"baseUrl")));
        const QString username = trimText(R::text(entry.value(u"username")));
        const QString password = R::text(entry.value(u"password"));
        // Without an address or a user name no login can be tried, so the entry is left out. An
        // empty password is let through.
        if (baseUrl.isEmpty() || username.isEmpty())
            continue;

        // A failed login throws out of this loop: the remaining entries are not tried and the ones
        // already rebuilt are not returned.
        auto login = authenticateForBackup(baseUrl, username, password, deviceId);
        const AuthResult auth = co_await std::move(login);

        // The profile reader holds the type rules of these three fields.
        const ServerProfile lists = ServerProfile::fromJson(QJsonObject{
            {QStringLiteral("hiddenLibraries"), entry.value(u"hiddenLibraries")},
            {QStringLiteral("domainRemarks"), entry.value(u"domainRemarks")},
            {QStringLiteral("customDomains"), entry.value(u"customDomains")},
        });

        // Keeping the entry's id lets the active server id and the series overrides of the same
        // backup still find this server. An entry without an id gets a random one.
        ServerProfile profile;
        profile.id = id.isEmpty() ? AppState::randomId() : id;
        profile.serverType = MediaServerType::Emby;
        profile.username = username;
        profile.name = name.isEmpty() ? suggestServerName(auth.baseUrl) : name;
        profile.remark = nonEmptyOrNone(remark);
        profile.iconUrl = nonEmptyOrNone(iconUrl);
        // The address comes from the login result, not from the entry, so it belongs to the token
        // stored beside it.
        profile.baseUrl = auth.baseUrl;
        profile.token = auth.token;
        profile.userId = auth.userId;
        profile.apiPrefix = QStringLiteral("emby");
        profile.hiddenLibraries = lists.hiddenLibraries;
        profile.domainRemarks = lists.domainRemarks;
        profile.customDomains = lists.customDomains;
        // The token must be included: stage() looks for a stored secret when an entry has none,
        // and would not see the one just obtained.
        rebuilt.append(profile.toJson(/*withToken=*/true));
    }
    co_return rebuilt;
}

// ---- Import

bool SavedServersBackupSection::sameOrigin(QStringView a, QStringView b)
{
    // Two unusable addresses are not equal to each other: both must parse before they are
    // compared.
    const std::optional<Origin> first = originOf(a);
    const std::optional<Origin> second = originOf(b);
    return first && second && *first == *second;
}

QCoro::Task<QStringList> SavedServersBackupSection::stage(QJsonArray serverEntries, QJsonObject overrides)
{
    // An earlier prepared import is dropped first, so if this call throws, applyStaged() finds
    // nothing instead of old data.
    m_staged.reset();
    Staged staged;
    QStringList ids;
    for (qsizetype i = 0; i < serverEntries.size(); ++i) {
        const QJsonValue element = serverEntries.at(i);
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        ServerProfile profile = ServerProfile::fromJson(entry);
        // An id and an address are the least a profile needs; entries without them are skipped and
        // their ids are not returned.
        if (profile.id.isEmpty() || profile.baseUrl.isEmpty())
            continue;
        if (R::isMissingOrNull(entry.value(u"token"))) {
            // The stored secret belongs to the stored server's host: a document that moves the
            // id to another address must not carry the secret there.
            profile.token.clear();
            // This is a copy of the profile, so it stays valid while the secret is being read.
            const std::optional<ServerProfile> stored = m_state.serverById(profile.id);
            if (stored && sameOrigin(stored->baseUrl, profile.baseUrl)) {
                const QString id = profile.id;
                auto secretRead = m_state.readServerSecret(id);
                const std::optional<QString> secret = co_await std::move(secretRead);
                // With no secret found the server is still imported, only with an empty token.
                profile.token = secret.value_or(QString());
            }
        }
        // Both lists grow together, so the returned ids match the prepared servers in number and
        // order.
        ids.append(profile.id);
        staged.servers.append(profile);
    }
    // The overrides are taken for every server id in the document, including ids that are not
    // among the servers above. A value that is not an object reads as an empty one.
    for (auto server = overrides.begin(); server != overrides.end(); ++server) {
        const QJsonObject series = server.value().toObject();
        QMap<QString, SeriesPlaybackOverride> byseries;
        for (auto entry = series.begin(); entry != series.end(); ++entry)
            byseries.insert(entry.key(), SeriesPlaybackOverride::fromJson(entry.value().toObject()));
        staged.overrides.insert(server.key(), byseries);
    }
    // Set only once everything has been read, so a half-built import cannot be applied.
    m_staged = staged;
    co_return ids;
}

void SavedServersBackupSection::applyStaged(const QString &activeServerId)
{
    // Without a prepared import the live state stays untouched.
    if (!m_staged)
        return;
    // Taken out before use, so a second call does nothing.
    Staged staged = std::move(*m_staged);
    m_staged.reset();
    AppState &s = m_state;
    s.m_servers = staged.servers;
    s.m_seriesOverrides.replaceAll(staged.overrides);
    const QString active = trimText(activeServerId);
    // The new server list must be in place before this lookup. An id that is not in it leaves no
    // server active.
    s.m_activeServerId = !active.isEmpty() && s.findServer(active) ? std::optional<QString>(active) : std::nullopt;
    // As leaving a server does, without its per-server caches (statistics, home load).
    ++s.m_serverGeneration;
    // What was loaded for the previous server goes, since the same id may now stand for another
    // address.
    s.m_domains.clear();
    s.m_libraries.clear();
    s.m_content.dropPerServerContent();
    s.m_stored.setError({});
    s.m_loading = false;
}

QCoro::Task<> SavedServersBackupSection::persistStaged()
{
    // Writes the live state, not m_staged, so applyStaged() has to run first. The overrides go
    // first and throw when the store refuses them, in which case the server list and the active id
    // are not written. The active id comes last, after the list it points into.
    m_state.m_seriesOverrides.persist();
    co_await m_state.persistServers();
    m_state.setActiveServerIdKey(m_state.m_activeServerId);
}

// Does nothing after applyStaged(), which has already emptied the prepared import; it cannot undo
// one.
void SavedServersBackupSection::discardStaged() { m_staged.reset(); }

} // namespace tavimo
