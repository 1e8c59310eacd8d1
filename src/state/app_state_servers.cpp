// Saved servers: the stored list and its secrets, the active server, entering, leaving and
// editing servers.
#include "state/app_state.h"

#include <QPointer>

#include "core/app_diagnostics_logger.h"
#include "core/coalescing_file_writer.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/failure_message.h"
#include "core/secret_store.h"
#include "core/settings_store.h"
#include "core/trim_text.h"
#include "server_api/network/tavimo_http_client_factory.h"
#include "server_api/services/emby_api.h"
#include "server_api/services/webdav_api.h"
#include "state/server_load_limits.h"
#include "state/server_url_rules.h"
#include "state/state_text.h"
#include "state/task_timeout.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace tavimo {

using namespace std::chrono_literals;

namespace {

// Keeps the saved servers in memory, answers questions about the active one, and moves list and
// tokens between memory, the settings store and the secret store. Loading fills the list first and
// picks the active server last; saving writes the secrets, then the list, then removes stale
// secrets. m_storedServerSecrets holds what the secret store is known to contain, so an unchanged
// token is not written again. m_serverGeneration rises when the list is replaced or the active
// server switched, which outdates credentials taken before. Coroutines that touch members after a
// wait check a QPointer first, because the object may be gone by then.
constexpr QStringView serversLogCategory = u"servers";

using state_text::isBlank;

// Turns blank text into nullopt so that callers test one condition for "not set". Other text is
// passed on as stored, without trimming.
std::optional<QString> presentOrNone(const QString &text)
{
    return isBlank(text) ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// Writing, reading and removing a token all build its name here. Changing the prefix would leave
// the tokens already stored under names that are no longer looked up.
QString AppState::serverSecretName(const QString &serverId) { return u"serverSecret_v1:" + serverId; }

// ---- Lookups and the active server

ServerProfile *AppState::findServer(const QString &id)
{
    // The result points into m_servers, so it holds only until the list changes. Look the profile
    // up again after a co_await instead of keeping the pointer.
    auto it = std::find_if(m_servers.begin(), m_servers.end(), [&id](const ServerProfile &p) { return p.id == id; });
    return it == m_servers.end() ? nullptr : &*it;
}

const ServerProfile *AppState::findServer(const QString &id) const
{
    auto it = std::find_if(m_servers.cbegin(), m_servers.cend(), [&id](const ServerProfile &p) { return p.id == id; });
    return it == m_servers.cend() ? nullptr : &*it;
}

// Hands out a copy, which the caller may keep while the list changes.
std::optional<ServerProfile> AppState::serverById(const QString &id) const
{
    const ServerProfile *p = findServer(id);
    return p ? std::optional<ServerProfile>(*p) : std::nullopt;
}

std::optional<ServerProfile> AppState::activeServer() const
{
    const ServerProfile *p = activeProfile();
    return p ? std::optional<ServerProfile>(*p) : std::nullopt;
}

std::optional<QString> AppState::baseUrl() const
{
    const ServerProfile *p = activeProfile();
    return p ? presentOrNone(p->baseUrl) : std::nullopt;
}

std::optional<QString> AppState::token() const
{
    const ServerProfile *p = activeProfile();
    return p ? presentOrNone(p->token) : std::nullopt;
}

std::optional<QString> AppState::userId() const
{
    const ServerProfile *p = activeProfile();
    return p ? presentOrNone(p->userId) : std::nullopt;
}

MediaServerType AppState::serverType() const
{
    const ServerProfile *p = activeProfile();
    // Without an active server this answers Emby, in step with the "emby" prefix below, so the
    // value does not tell whether a server is active.
    return p ? p->serverType : MediaServerType::Emby;
}

QString AppState::apiPrefix() const
{
    const ServerProfile *p = activeProfile();
    return p ? p->apiPrefix : QStringLiteral("emby");
}

bool AppState::hasActiveServer() const
{
    const ServerProfile *p = activeProfile();
    // The type counts as well: a server that is not Emby-like gives false here, although
    // activeServer() still returns it.
    return p && isEmbyLike(p->serverType) && baseUrl() && token() && userId();
}

std::optional<ActiveCredentials> AppState::activeCredentials() const
{
    const ServerProfile *p = activeProfile();
    // All three values must be present, but the server type is not checked, unlike in
    // hasActiveServer().
    if (!p || isBlank(p->baseUrl) || isBlank(p->token) || isBlank(p->userId))
        return std::nullopt;
    // The values are trimmed here, while the single getters return them as stored. The generation
    // goes along so that stillCurrent() can later judge this copy.
    return ActiveCredentials{p->id,         trimText(p->baseUrl), trimText(p->token), trimText(p->userId),
                             p->apiPrefix, p->serverType,        m_serverGeneration};
}

bool AppState::stillCurrent(const ActiveCredentials &credentials) const
{
    // The id alone is not enough. Credentials taken at generation 4 are outdated after switching
    // away and back: the id matches again, but the generation is 6.
    return credentials.generation == m_serverGeneration && m_activeServerId == credentials.serverId;
}

std::shared_ptr<EmbyApi> AppState::makeEmbyApi(const QString &baseUrl, const QString &apiPrefix, MediaServerType type,
                                               const CancelToken &cancel)
{
    EmbyApi::Options options;
    options.cancel = cancel;
    options.apiPrefix = apiPrefix;
    options.deviceId = deviceId();
    options.serverType = type;
    return std::make_shared<EmbyApi>(baseUrl, QStringLiteral("https"), options);
}

AppState::ActiveSnapshot AppState::activeSnapshot() const
{
    const ServerProfile *p = activeProfile();
    if (!p)
        return {};
    // Blank values become nullopt through the getters, so a token going from empty to blank does
    // not count as a change of the active server.
    return ActiveSnapshot{p->id, p->serverType, baseUrl(), token(), userId()};
}

void AppState::notify()
{
    // changed() goes out on every call; activeServerChanged() follows only when the id, type,
    // address, token or user differs from the last snapshot. Renaming the active server therefore
    // gives the first signal alone.
    emit changed();
    const ActiveSnapshot now = activeSnapshot();
    if (now != m_lastActiveSnapshot) {
        // Stored before the signal goes out, so a slot that calls notify() again compares with the
        // new state and does not announce the same change twice.
        m_lastActiveSnapshot = now;
        emit activeServerChanged();
    }
}

void AppState::recordServerFailure(ServerProfile &profile, const QString &text)
{
    // Text and code are set together, so the code always belongs to the message beside it.
    profile.lastErrorMessage = text;
    profile.lastErrorCode = extractHttpStatusCode(text);
}

void AppState::setActiveServerIdKey(const std::optional<QString> &id)
{
    // No id removes the key instead of storing an empty text. A failure throws, and what the
    // caller has already changed in memory stays changed.
    const bool ok = id ? m_store.setString(activeServerIdKey, *id) : m_store.remove(activeServerIdKey);
    if (!ok)
        throw AppError(m_stored.notSavedText(activeServerIdKey));
}

// ---- The stored list

QCoro::Task<> AppState::persistServers()
{
    const QPointer<AppState> self(this);
    // Secrets first, so that no saved profile is ever without its secret somewhere. Another
    // change may land while a secret is written; the list is written as it stands after the last
    // wait, so an overlapping write can never put back an older list.
    QList<ServerProfile> snapshot;
    for (;;) {
        // The loop walks this copy, because m_servers may change during a wait and its references
        // would then dangle.
        snapshot = m_servers;
        for (const ServerProfile &p : snapshot) {
            // Empty tokens and those already stored need no write. With three servers and one new
            // token, the first pass writes once and a repeated pass writes nothing unless a token
            // changed meanwhile.
            if (p.token.isEmpty() || m_storedServerSecrets.value(p.id) == p.token)
                continue;
            const QString name = serverSecretName(p.id);
            const QString secret = p.token;
            auto secretWrite = m_secrets.write(name, secret);
            co_await std::move(secretWrite);
            if (!self)
                co_return;
            // Noted only after the write has succeeded. If it throws, the list is not written
            // either, and the next save tries this token again.
            m_storedServerSecrets.insert(p.id, secret);
        }
        // Equal means that nothing changed during the waits. From here to the setString call there
        // is no further wait, so the text written matches m_servers.
        if (snapshot == m_servers)
            break;
    }

    // Entries that could not be read leave the list only once their copy is on disk.
    if (!m_heldServerEntries.isEmpty() && keepUnreadableServerEntries(m_heldServerEntries))
        m_heldServerEntries = {};
    if (m_unreadableServerList) {
        QString failure;
        // If the copy fails, the exception leaves before setString, and the unreadable text stays
        // in the store untouched.
        if (!keepUnreadableServers(m_unreadableServerList->toUtf8(), QStringLiteral("all"), &failure))
            throw AppError(m_stored.notSavedWording(serversKey, failure));
        m_unreadableServerList.reset();
    }
    m_unreadableServerList.reset();
    QByteArray text = "[";
    for (const ServerProfile &p : snapshot) {
        // A size of 1 means only the opening bracket is there, so the first item gets no comma.
        // Two profiles give [a,b], none gives [].
        if (text.size() > 1)
            text += ',';
        // The token stays out of the settings text; the loop above has put it in the secret store.
        text += p.toJsonText(/*withToken=*/false);
    }
    // Entries whose copy could not be saved go back into the list as the objects they were, so the
    // next start meets them again.
    for (const QJsonValue &held : std::as_const(m_heldServerEntries)) {
        if (text.size() > 1)
            text += ',';
        text += QJsonDocument(held.toObject()).toJson(QJsonDocument::Compact);
    }
    text += ']';

    m_stored.clearLastWriteFailure();
    if (!m_store.setString(serversKey, QString::fromUtf8(text)))
        throw AppError(m_stored.notSavedText(serversKey));
    // The list waits for the disk (off the interface thread), so that its failure reaches the caller.
    try {
        co_await m_store.whenWritten();
        if (!self)
            co_return;
    } catch (const AppError &e) {
        if (!self)
            co_return;
        // The store logged the key and the system's reason.
        throw AppError(m_stored.notSavedWording(serversKey, e.message()));
    }

    // Secrets are removed only once the new list is on disk. Earlier, a failed write would leave
    // the old list naming servers whose secrets are gone.
    QStringList stale;
    // The ids are collected first because each removal waits and changes the map, which would
    // break an iterator held over it.
    for (auto it = m_storedServerSecrets.cbegin(); it != m_storedServerSecrets.cend(); ++it) {
        const auto kept = std::find_if(snapshot.cbegin(), snapshot.cend(),
                                       [&it](const ServerProfile &p) { return p.id == it.key(); });
        // A secret is stale when its profile has left the written list or no longer has a token.
        if (kept == snapshot.cend() || kept->token.isEmpty())
            stale.append(it.key());
    }
    for (const QString &id : std::as_const(stale)) {
        // A change during an earlier removal may have brought the profile back with a secret.
        if (const ServerProfile *back = findServer(id); back && !back->token.isEmpty())
            continue;
        const QString name = serverSecretName(id);
        auto secretRemoval = m_secrets.remove(name);
        co_await std::move(secretRemoval);
        if (!self)
            co_return;
        // Forgotten only after the removal succeeded; if it throws, the id stays and the next save
        // tries again.
        m_storedServerSecrets.remove(id);
    }
}

QCoro::Task<> AppState::persistServersAndNotify()
{
    const QPointer<AppState> self(this);
    // If saving throws, the exception goes on to the caller and notify() is not reached.
    co_await persistServers();
    if (self)
        notify();
}

QCoro::Task<std::optional<QString>> AppState::readServerSecret(QString serverId)
{
    // The id is a parameter by value and the name a local, so both live in the coroutine while the
    // read is waiting.
    const QString name = serverSecretName(serverId);
    auto secretRead = m_secrets.read(name);
    std::optional<QString> secret = co_await std::move(secretRead);
    co_return secret;
}

bool AppState::keepUnreadableServers(const QByteArray &bytes, const QString &count, QString *failure)
{
    // Kept beside the settings file so that nothing the user saved is lost without a trace.
    const QFileInfo settings(m_store.path());
    // UTC down to the millisecond, so that a later copy gets its own file name instead of
    // replacing an earlier one.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString path = settings.dir().filePath(u"servers_v1.unreadable-" + stamp + u".json");
    QString reason;
    const bool saved = CoalescingFileWriter::writeAtomically(path, bytes, &reason);
    AppDiagnosticsLogger &log = AppDiagnosticsLogger::instance();
    // Logged whether or not the copy succeeded; keptAt tells which. A failed copy also logs the
    // error below with its reason.
    log.warn(serversLogCategory, u"Unreadable saved server entries skipped",
             {{QStringLiteral("count"), count}, {QStringLiteral("keptAt"), saved ? path : QStringLiteral("(not saved)")}});
    if (!saved)
        log.error(serversLogCategory, u"Unreadable saved server entries stay in the list until kept aside", reason,
                  {{QStringLiteral("count"), count}});
    // The caller may pass null when it needs only the result, as loading does.
    if (failure)
        *failure = reason;
    return saved;
}

bool AppState::keepUnreadableServerEntries(const QJsonArray &entries)
{
    return keepUnreadableServers(QJsonDocument(entries).toJson(), QString::number(entries.size()));
}

QCoro::Task<> AppState::loadSavedServers()
{
    const QPointer<AppState> self(this);
    // Loading starts from nothing, so running it again does not double the profiles or keep old
    // secret records.
    m_servers.clear();
    m_storedServerSecrets.clear();
    m_heldServerEntries = {};

    // Step 33: the saved list.
    const QString text = m_store.getString(serversKey).value_or(QString());
    bool hadClearTokens = false;
    if (!isBlank(text)) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        QJsonArray unreadable;
        if (parseError.error == QJsonParseError::NoError && doc.isArray()) {
            for (const QJsonValue &entry : doc.array()) {
                if (!entry.isObject())
                    continue;
                const QJsonObject object = entry.toObject();
                ServerProfile profile;
                try {
                    profile = ServerProfile::fromJson(object);
                } catch (const FormatError &) {
                    // One bad entry must not take the entries after it (and their secrets) along.
                    unreadable.append(entry);
                    continue;
                }
                if (profile.id.isEmpty() || profile.baseUrl.isEmpty())
                    continue;
                if (!profile.token.isEmpty()) {
                    // A token in the list text itself is used as it is and noted, so that it can
                    // be moved to the secret store after the loop.
                    hadClearTokens = true;
                } else if (!m_secretsDeferred) {
                    // While secrets are deferred this read is left out, and the profile joins the
                    // list with an empty token.
                    try {
                        const QString name = serverSecretName(profile.id);
                        auto secretRead = m_secrets.read(name);
                        const std::optional<QString> secret = co_await std::move(secretRead);
                        if (!self)
                            co_return;
                        profile.token = secret.value_or(QString());
                        // Recorded as already stored, so the next save does not write the same
                        // secret again.
                        if (secret)
                            m_storedServerSecrets.insert(profile.id, profile.token);
                    } catch (const std::exception &e) {
                        if (!self)
                            co_return;
                        // The profile still joins the list, without its token. Its id is not
                        // recorded in m_storedServerSecrets, so a later save does not take the
                        // secret for stale and remove it.
                        m_secretReadFailed = true;
                        AppDiagnosticsLogger::instance().error(serversLogCategory, u"Server secret read failed",
                                                               failureText(e));
                    }
                }
                m_servers.append(profile);
            }
        }
        // Only entries whose copy failed are held for the next save. Those already copied drop out
        // of the list when it is next written.
        if (!unreadable.isEmpty() && !keepUnreadableServerEntries(unreadable))
            m_heldServerEntries = unreadable;
        // A list that cannot be read at all gives no servers; it is never written over before
        // its copy is on disk.
        if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
            // Held in memory when the copy fails; persistServers() then tries the copy again
            // before it writes a new list.
            if (!keepUnreadableServers(text.toUtf8(), QStringLiteral("all")))
                m_unreadableServerList = text;
        }
    }
    // With secrets deferred the tokens cannot be moved now, so the flag records that this is still
    // to be done.
    m_clearTokensPending = hadClearTokens && m_secretsDeferred;
    if (hadClearTokens && !m_secretsDeferred) {
        try {
            co_await persistServers();
            if (!self)
                co_return;
        } catch (...) {
            if (!self)
                co_return;
            // The clear text stays where it is until the next start can move it.
            AppDiagnosticsLogger::instance().error(serversLogCategory, u"Server secret migration failed", failureText());
        }
    }

    // Step 34: the single server of earlier versions.
    const std::optional<QString> legacyBase = m_store.getString(QStringLiteral("baseUrl"));
    const std::optional<QString> legacyToken = m_store.getString(QStringLiteral("token"));
    const std::optional<QString> legacyUser = m_store.getString(QStringLiteral("userId"));
    // Used only when the list gave no server and all three old values exist, so a saved list
    // always wins.
    if (m_servers.isEmpty() && legacyBase && legacyToken && legacyUser) {
        ServerProfile profile;
        profile.id = randomId();
        profile.baseUrl = *legacyBase;
        profile.token = *legacyToken;
        profile.userId = *legacyUser;
        const QUrl parsed(*legacyBase);
        // The host serves as the name, such as "media" for a server on the host media; without a
        // usable host the whole text is taken.
        profile.name = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : *legacyBase;
        // Repeated ids are dropped and the first position is kept: a, b, a becomes a, b.
        for (const QString &id : m_store.getStringList(QStringLiteral("hiddenLibs")).value_or(QStringList{})) {
            if (!profile.hiddenLibraries.contains(id))
                profile.hiddenLibraries.append(id);
        }
        m_servers.append(profile);
        if (m_secretsDeferred) {
            m_legacyTokenPending = true;
        } else {
            try {
                co_await persistServers();
                if (!self)
                    co_return;
                // Removed only after the server and its secret are saved; a failed save leaves the
                // token for another try. Once it is gone, the condition above no longer holds and
                // this step does not run again.
                m_store.remove(QStringLiteral("token"));
            } catch (...) {
                if (!self)
                    co_return;
                AppDiagnosticsLogger::instance().error(serversLogCategory, u"Legacy server migration failed", failureText());
            }
        }
    }

    // Step 35: the active server and its cached content.
    m_activeServerId = m_store.getString(activeServerIdKey);
    // The stored id may name a server that did not load. It is then cleared in memory and in the
    // store, so no dangling id remains.
    if (m_activeServerId && !findServer(*m_activeServerId)) {
        m_activeServerId.reset();
        m_store.remove(activeServerIdKey);
    }
    if (const ServerProfile *active = activeProfile(); active && isEmbyLike(active->serverType))
        m_content.restoreServerCaches(active->id);
    // Taken without a signal, so the first notify() after loading reports an active server change
    // only if something has changed since.
    m_lastActiveSnapshot = activeSnapshot();
}

QCoro::Task<> AppState::replaceServers(QList<ServerProfile> servers, std::optional<QString> activeServerId)
{
    const QPointer<AppState> self(this);
    m_servers = servers;
    // Must follow the assignment of the list, since the lookup runs against the new servers. An id
    // that is not among them leaves no server active.
    m_activeServerId = activeServerId && findServer(trimText(*activeServerId))
        ? std::optional<QString>(trimText(*activeServerId))
        : std::nullopt;
    // Outdates credentials handed out before, so stillCurrent() rejects them even if the same
    // server stays active.
    ++m_serverGeneration;
    m_domains.clear();
    m_libraries.clear();
    m_content.dropPerServerContent();
    m_content.resetPerServerCaches();
    m_stored.setError({});
    m_loading = false;
    // The list is saved before the active id. If this throws, the stored id keeps its old value
    // and notify() is not called.
    co_await persistServers();
    if (!self)
        co_return;
    setActiveServerIdKey(m_activeServerId);
    notify();
}

// ---- Active server: switching, leaving, removing

void AppState::switchToServer(const QString &serverId, QList<DomainInfo> domains, QList<LibraryInfo> libraries)
{
    // Changes memory and the stored id only: the caller sends the signals and passes an id that is
    // in the list.
    m_activeServerId = serverId;
    ++m_serverGeneration;
    m_domains = domains;
    m_libraries = libraries;
    m_content.dropPerServerContent();
    m_content.resetPerServerCaches();
    m_stored.setError({});
    // May throw, after the new server is already active in memory; the caches below are then not
    // restored.
    setActiveServerIdKey(serverId);
    const ServerProfile *active = activeProfile();
    if (active && isEmbyLike(active->serverType)) {
        m_content.restoreServerCaches(serverId);
        if (!libraries.isEmpty()) {
            // Set again after the restore, so that the list just passed in wins over a cached one,
            // and is then saved as the new cache. An empty list leaves the restored content in
            // place.
            m_libraries = libraries;
            m_content.persistLibrariesCache();
        }
    }
}

bool AppState::isLibraryHidden(const QString &libraryId) const
{
    const ServerProfile *p = activeProfile();
    return p && p->hiddenLibraries.contains(libraryId);
}

QCoro::Task<> AppState::toggleLibraryHidden(QString libraryId)
{
    ServerProfile *p = activeProfile();
    if (!p)
        co_return;
    // removeOne() returns false when the id was not in the list, which means it was visible and is
    // now to be hidden.
    if (!p->hiddenLibraries.removeOne(libraryId))
        p->hiddenLibraries.append(libraryId);
    co_await persistServersAndNotify();
}

void AppState::sortLibrariesByName()
{
    // Libraries of the same name keep their order. QString's operator compares code units, so
    // "Zoo" comes before "anime". The new order is not saved here.
    std::stable_sort(m_libraries.begin(), m_libraries.end(),
                     [](const LibraryInfo &a, const LibraryInfo &b) { return a.name < b.name; });
    notify();
}

} // namespace tavimo
