#pragma once

#include "core/clock.h"
#include "server_api/services/plex_resource.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace tavimo {

class PlexApi;
class UrlLauncher;

// The PIN sign-in as the add-server sheet runs it: create a PIN, open the approval page, poll
// until the PIN carries an account token. The caller keeps the parts alive while it runs.
class PlexPinLogin
{
public:
    static constexpr std::chrono::seconds pollInterval{2};
    static constexpr std::chrono::seconds waitWithoutExpiry{600};
    static constexpr QStringView browserFailure = u"无法打开浏览器进行 Plex 授权";
    static constexpr QStringView timeoutFailure = u"等待 Plex 授权超时/未完成授权";

    PlexPinLogin(PlexApi &api, UrlLauncher &launcher, Clock &clock = Clock::system());

    // The account token. stillShown tells whether the sheet is still open; polling stops when
    // it turns false.
    QCoro::Task<QString> waitForToken(std::function<bool()> stillShown = {});
    // The account's servers as offered for choice: only servers, by name.
    static QList<PlexResource> offeredServers(const QList<PlexResource> &resources);

private:
    PlexApi &m_api;
    UrlLauncher &m_launcher;
    Clock &m_clock;
};

} // namespace tavimo
