// Saved servers: editing their routes, names and custom domains.
#include "state/saved_server_editor.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/services/webdav_api.h"
#include "state/app_state.h"
#include "state/server_url_rules.h"
#include "state/state_text.h"

#include <QUrl>

#include <algorithm>

namespace tavimo {

using state_text::isBlank;
using state_text::trimmedOrNone;

SavedServerEditor::SavedServerEditor(AppState &state) : m_state(state) {}

// Builds the form in which two routes of one server are compared. It takes the same normalising
// steps as updateServerRoute, so a key can be checked against the address computed there.
QString SavedServerEditor::routeKey(const ServerProfile &profile, const QString &url) const
{
    const QString trimmed = trimText(url);
    if (profile.serverType == MediaServerType::WebDav) {
        try {
            return trimText(WebDavApi::normalizeBaseUri(trimmed).toString(QUrl::FullyEncoded));
        } catch (const FormatError &) {
            // A saved WebDAV address that cannot be parsed still gets a key, its trimmed text, so
            // one bad entry does not make the whole comparison fail.
            return trimmed;
        }
    }
    return trimText(normalizeServerBaseUrl(normalizeUrl(trimmed)));
}

// Points a server at another address. The checks that can throw come before the first change to
// the profile, so a refused address leaves it as it was. An unknown server id ends the call
// without an error or a save.
QCoro::Task<> SavedServerEditor::updateServerRoute(QString serverId, QString routeUrl)
{
    ServerProfile *profile = m_state.findServer(serverId);
    if (!profile)
        co_return;
    // Copied now because baseUrl is overwritten further down, while the former address is still
    // needed to keep it as a route.
    const QString old = trimText(profile->baseUrl);
    QString route = trimText(routeUrl);
    if (route.isEmpty())
        throw FormatError(QStringLiteral("Missing route url"));
    // A user name and password typed into the address never reach the settings file: a WebDAV
    // server signs in with them, so they replace its user name and password; other servers sign
    // in with a token and have no place for them.
    const AddressUserInfo typed = takeUserInfo(route);
    if (typed.found && profile->serverType != MediaServerType::WebDav)
        throw FormatError(routeUserInfoRefused.toString());
    const QString next = profile->serverType == MediaServerType::WebDav
        ? WebDavApi::normalizeBaseUri(route).toString(QUrl::FullyEncoded)
        : normalizeServerBaseUrl(normalizeUrl(route));
    if (!isValidHttpUrl(next))
        throw FormatError(u"Invalid route url: " + route);

    const QString nextTrimmed = trimText(next);
    // Compares normalised keys, not the saved text, so a custom domain written differently still
    // counts. Blank entries are left out.
    const auto isCustomRoute = [this, profile](const QString &key) {
        return std::any_of(profile->customDomains.cbegin(), profile->customDomains.cend(),
                           [&](const CustomDomain &d) { return !isBlank(d.url) && routeKey(*profile, d.url) == key; });
    };
    // Leaving the login address for a custom route keeps that address as a route too.
    if (isCustomRoute(nextTrimmed)) {
        const QString previous = routeKey(*profile, old);
        // The old address is added only if it is not empty, really differs, is valid and is not
        // listed yet. The validity test matters since routeKey may return unparsed text. Example:
        // with base A and custom route B, moving to B appends A, named after its own URL; moving
        // back to A finds B listed and adds nothing. Moving to an unlisted address skips this
        // block.
        if (!previous.isEmpty() && previous != nextTrimmed && isValidHttpUrl(previous) && !isCustomRoute(previous))
            profile->customDomains.append(CustomDomain{previous, previous});
    }
    profile->baseUrl = next;
    // For WebDAV the token field carries the password. An address without user info leaves both
    // fields as they were.
    if (typed.found) {
        profile->username = typed.username;
        profile->token = typed.password;
    }
    // The recorded error came from the former address, so it is cleared. The error held in the
    // stored settings is cleared only when the edited server is the active one.
    profile->lastErrorCode.reset();
    profile->lastErrorMessage.reset();
    if (m_state.m_activeServerId == serverId)
        m_state.m_stored.setError({});
    co_await m_state.persistServersAndNotify();
}

QCoro::Task<> SavedServerEditor::setBaseUrl(QString routeUrl)
{
    // Needs both an active id and a profile for it; otherwise the call ends quietly. The work is
    // left to updateServerRoute, whose exceptions come out at the co_await.
    if (!m_state.m_activeServerId || !m_state.activeProfile())
        co_return;
    const QString id = *m_state.m_activeServerId;
    auto routeUpdate = updateServerRoute(id, routeUrl);
    co_await std::move(routeUpdate);
}

// An argument without a value leaves its field alone. Blank text is treated by field: a blank name
// is ignored so the server keeps its name, a blank remark or icon URL clears the field, and a
// blank user name is stored as empty.
QCoro::Task<> SavedServerEditor::updateServerMeta(QString serverId, std::optional<QString> username,
                                                  std::optional<QString> name, std::optional<QString> remark,
                                                  std::optional<QString> iconUrl)
{
    ServerProfile *profile = m_state.findServer(serverId);
    if (!profile)
        co_return;
    if (username)
        profile->username = trimText(*username);
    if (name && !isBlank(*name))
        profile->name = trimText(*name);
    if (remark)
        profile->remark = trimmedOrNone(remark);
    if (iconUrl)
        profile->iconUrl = trimmedOrNone(iconUrl);
    co_await m_state.persistServersAndNotify();
}

QCoro::Task<> SavedServerEditor::addCustomDomainForServer(QString name, std::optional<QString> remark, QString serverId,
                                                          QString url)
{
    ServerProfile *profile = m_state.findServer(serverId);
    if (!profile)
        co_return;
    // Refused here for WebDAV servers too, unlike in updateServerRoute: a custom domain holds a
    // name and a URL and has no place for a login.
    if (takeUserInfo(url).found)
        throw FormatError(routeUserInfoRefused.toString());
    const QString normalized = normalizeUrl(url);
    if (!isValidHttpUrl(normalized))
        throw AppError(u"线路地址不合法：" + url);
    const QString routeName = isBlank(name) ? normalized : trimText(name);
    // Adding a URL that is already listed replaces its entry and moves it to the end. The removal
    // has to come first, or it would take out the new entry as well.
    profile->customDomains.removeIf([&normalized](const CustomDomain &d) { return d.url == normalized; });
    profile->customDomains.append(CustomDomain{routeName, normalized});
    // Remarks are kept by URL, apart from the domain entry. A blank remark leaves one already
    // saved for this URL in place.
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(normalized, *text);
    co_await m_state.persistServersAndNotify();
}

QCoro::Task<> SavedServerEditor::addCustomDomain(QString name, std::optional<QString> remark, QString url)
{
    if (!m_state.m_activeServerId || !m_state.activeProfile())
        co_return;
    const QString id = *m_state.m_activeServerId;
    auto routeAdd = addCustomDomainForServer(name, remark, id, url);
    co_await std::move(routeAdd);
}

QCoro::Task<> SavedServerEditor::updateCustomDomainForServer(QString serverId, QString name, QString oldUrl,
                                                             std::optional<QString> remark, QString newUrl)
{
    ServerProfile *profile = m_state.findServer(serverId);
    if (!profile)
        co_return;
    if (takeUserInfo(newUrl).found)
        throw FormatError(routeUserInfoRefused.toString());
    const QString url = normalizeUrl(newUrl);
    if (!isValidHttpUrl(url))
        throw AppError(u"线路地址不合法：" + newUrl);
    const QString routeName = isBlank(name) ? url : trimText(name);
    // Looks for the exact saved text of oldUrl, without normalising it. If there is no match the
    // call ends with nothing changed or saved. A match is overwritten in place, so the route keeps
    // its position in the list.
    const auto it = std::find_if(profile->customDomains.begin(), profile->customDomains.end(),
                                 [&oldUrl](const CustomDomain &d) { return d.url == oldUrl; });
    if (it == profile->customDomains.end())
        co_return;
    *it = CustomDomain{routeName, url};
    if (oldUrl != url) {
        // The remark is tied to the URL and has to move along with it. It must be read before it
        // is removed under the old URL.
        const std::optional<QString> moved = profile->domainRemark(oldUrl);
        profile->removeDomainRemark(oldUrl);
        if (moved && !isBlank(*moved))
            profile->setDomainRemark(url, *moved);
    }
    // Comes after the move, so a new remark replaces the moved one, while a blank one leaves the
    // moved one standing.
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(url, *text);
    co_await m_state.persistServersAndNotify();
}

// Drops the entry together with its remark, which would otherwise stay behind under that URL.
// Matching is by exact text, baseUrl is not touched, and the profile is saved even when nothing
// matched.
QCoro::Task<> SavedServerEditor::removeCustomDomainForServer(QString serverId, QString url)
{
    ServerProfile *profile = m_state.findServer(serverId);
    if (!profile)
        co_return;
    profile->customDomains.removeIf([&url](const CustomDomain &d) { return d.url == url; });
    profile->removeDomainRemark(url);
    co_await m_state.persistServersAndNotify();
}

QCoro::Task<> SavedServerEditor::removeCustomDomain(QString url)
{
    if (!m_state.m_activeServerId || !m_state.activeProfile())
        co_return;
    const QString id = *m_state.m_activeServerId;
    auto routeRemoval = removeCustomDomainForServer(id, url);
    co_await std::move(routeRemoval);
}

// The URL is not checked against customDomains, so a route that is not in that list can have a
// remark too. A blank or missing remark deletes the saved one, where the add and update calls
// would keep it.
QCoro::Task<> SavedServerEditor::setServerDomainRemark(QString serverId, QString url, std::optional<QString> remark)
{
    ServerProfile *profile = m_state.findServer(serverId);
    if (!profile)
        co_return;
    if (const std::optional<QString> text = trimmedOrNone(remark))
        profile->setDomainRemark(url, *text);
    else
        profile->removeDomainRemark(url);
    co_await m_state.persistServersAndNotify();
}

// No value can mean either an unknown server or a route without a remark; callers cannot tell them
// apart.
std::optional<QString> SavedServerEditor::serverDomainRemark(const QString &serverId, const QString &url) const
{
    const ServerProfile *profile = state().findServer(serverId);
    return profile ? profile->domainRemark(url) : std::nullopt;
}

std::optional<QString> SavedServerEditor::domainRemark(const QString &url) const
{
    const ServerProfile *profile = state().activeProfile();
    return profile ? profile->domainRemark(url) : std::nullopt;
}

// Returns a list by value, so changing the result does not change the profile. An unknown server
// gives an empty list.
QList<CustomDomain> SavedServerEditor::customDomainsOfServer(const QString &serverId) const
{
    const ServerProfile *profile = state().findServer(serverId);
    return profile ? profile->customDomains : QList<CustomDomain>{};
}

QList<CustomDomain> SavedServerEditor::customDomains() const
{
    const ServerProfile *profile = state().activeProfile();
    return profile ? profile->customDomains : QList<CustomDomain>{};
}

} // namespace tavimo
