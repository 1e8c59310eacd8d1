/*
 * Runs the PIN sign-in and prepares the server choice that follows. Failures of the requests
 * themselves pass through to the caller.
 */
#include "server_api/services/plex_pin_login.h"

#include "core/errors.h"
#include "core/trim_text.h"
#include "server_api/services/plex_api.h"
#include "server_api/services/url_launcher.h"

#include <algorithm>

namespace tavimo {

PlexPinLogin::PlexPinLogin(PlexApi &api, UrlLauncher &launcher, Clock &clock)
    : m_api(api), m_launcher(launcher), m_clock(clock)
{
}

QCoro::Task<QString> PlexPinLogin::waitForToken(std::function<bool()> stillShown)
{
    auto create = m_api.createPin();
    const PlexPin pin = co_await std::move(create);
    if (!m_launcher.openUrl(QUrl(m_api.buildAuthUrl(pin.code))))
        throw ApiError(browserFailure.toString());

    // The PIN's own expiry wins; without one the wait lasts 600 seconds from now.
    const QDateTime deadline = pin.expiresAt.value_or(
        m_clock.now().addSecs(std::chrono::duration_cast<std::chrono::seconds>(waitWithoutExpiry).count()));
    // A missing callback counts as still open. Closing the sheet ends the loop like the deadline
    // does, with the same timeout error. Both are checked before the sleep, so one last poll can
    // fall just after the deadline.
    while ((!stillShown || stillShown()) && m_clock.now() < deadline) {
        auto wait = m_clock.sleep(pollInterval);
        co_await std::move(wait);
        auto poll = m_api.fetchPin(pin.id);
        const PlexPin current = co_await std::move(poll);
        const QString token = trimText(current.authToken.value_or(QString()));
        if (!token.isEmpty())
            co_return token;
    }
    throw ApiError(timeoutFailure.toString());
}

QList<PlexResource> PlexPinLogin::offeredServers(const QList<PlexResource> &resources)
{
    QList<PlexResource> servers;
    std::copy_if(resources.cbegin(), resources.cend(), std::back_inserter(servers),
                 [](const PlexResource &r) { return r.isServer(); });
    // The comparison is case-sensitive, so "Zoo" comes before "attic"; equal names keep the
    // service's order.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const PlexResource &a, const PlexResource &b) { return a.name < b.name; });
    return servers;
}

} // namespace tavimo
